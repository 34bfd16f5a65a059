// JniEnv: the game's small JNI helper. Keeps the process's Java VM, hands out the JNIEnv of the
// calling thread (attaching a native thread on first use and detaching it when the thread ends),
// and converts strings between UTF-8 and Java. Any thread.
#pragma once

#include <jni.h>

#include <string>

namespace JniEnv {

void SetJavaVM(JavaVM* vm);
JavaVM* GetJavaVM();
// The calling thread's environment; null without a VM or when attaching fails.
JNIEnv* Get();

// UTF-8 in, a new local Java string out. Invalid UTF-8 bytes become U+FFFD; characters outside
// the basic plane become surrogate pairs (NewStringUTF would need modified UTF-8 here).
jstring NewString(JNIEnv* env, const std::string& utf8);
// A Java string as UTF-8; null gives an empty text.
std::string ToUtf8(JNIEnv* env, jstring text);

// True (and the exception cleared) when the last call threw.
bool ClearException(JNIEnv* env);

}  // namespace JniEnv
