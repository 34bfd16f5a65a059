// The functions the host's Java classes call back, exported under their JNI names, and the
// library's JNI_OnLoad, which installs the JNI host bridge when a Java VM loads the library.
#include <jni.h>

#include "platform/JniEnv.h"
#include "platform/JniHostBridge.h"
#include "platform/MyAPI.h"

#define DH_EXPORT extern "C" JNIEXPORT

DH_EXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    JniEnv::SetJavaVM(vm);
    JNIEnv* env = JniEnv::Get();
    if (!env) return JNI_ERR;
    // Lives as long as the process: the library is never unloaded while the game runs.
    static JniHostBridge* bridge = new JniHostBridge();
    bridge->PreloadClasses(env);
    MyAPI::InstallHostBridge(bridge);
    return JNI_VERSION_1_6;
}

DH_EXPORT jboolean JNICALL
Java_jp_co_pellomarin_commonlib_ActivityBase_NativeCallIsBuildAmazonAppStore(JNIEnv*, jclass) {
    return MyAPI::NativeIsBuildAmazonAppStore() ? JNI_TRUE : JNI_FALSE;
}

DH_EXPORT jboolean JNICALL Java_jp_co_pellomarin_commonlib_AdActivity_NativeCallRotateAd(JNIEnv*, jclass) {
    return MyAPI::NativeRotateAd() ? JNI_TRUE : JNI_FALSE;
}

DH_EXPORT jboolean JNICALL Java_jp_co_pellomarin_commonlib_AdActivity_NativeCallIsEnableGameFeat(JNIEnv*,
                                                                                                 jclass) {
    return MyAPI::NativeIsEnableGameFeat() ? JNI_TRUE : JNI_FALSE;
}

DH_EXPORT void JNICALL Java_jp_co_pellomarin_commonlib_TweetScreen_NativeCallSendTweetEnd(JNIEnv*, jclass,
                                                                                          jint handle,
                                                                                          jint result) {
    MyAPI::NativeSendTweetEnd(handle, result);
}

DH_EXPORT void JNICALL Java_jp_co_pellomarin_commonlib_ActivityBase_NativeCallPlayEffectAsync(JNIEnv* env,
                                                                                              jclass,
                                                                                              jstring name) {
    if (!name) return;  // nothing to play
    MyAPI::NativePlayEffectAsync(JniEnv::ToUtf8(env, name));
}
