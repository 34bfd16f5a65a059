// An embedded Java VM for the JNI tests: created once per process with a class path, loads the
// game library the way the app does (System.load, which runs the library's JNI_OnLoad), and small
// helpers to call static Java methods of the test host.
#pragma once

#include <jni.h>

#include <string>

namespace jvm_support {

// The process's VM (created on first call with -Xcheck:jni and the class path); the calling
// thread is attached. Aborts the test program if the VM cannot be created.
JNIEnv* StartJvm(const std::string& classPath);
// System.load(path) called from native code; false (exception printed and cleared) when it fails.
// Its JNI_OnLoad runs, but without a Java caller the library's natives are not bound to the host
// classes' loader: to call natives, load through a host class instead.
bool LoadLibrary(JNIEnv* env, const std::string& path);

// Java strings from and to UTF-8, through UTF-16 (characters outside the basic plane included).
jstring ToJava(JNIEnv* env, const std::string& utf8);
std::string FromJava(JNIEnv* env, jstring text);

// Static calls on a class of the host package ("HostCalls", "TweetScreen", ...). A Java exception
// fails the current test and is cleared.
void CallVoid(JNIEnv* env, const char* cls, const char* method, const char* sig, ...);
bool CallBool(JNIEnv* env, const char* cls, const char* method, const char* sig, ...);
std::string CallString(JNIEnv* env, const char* cls, const char* method, const char* sig, ...);

}  // namespace jvm_support
