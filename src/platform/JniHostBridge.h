// JniHostBridge: the host bridge of the device build. Calls the host's static Java methods through
// JNI; a class or method the host does not have (or a call that throws) clears the Java exception
// and answers "not available". Class references and method ids are cached, a method the host's
// class lacks too (a class does not gain methods); a class not found is looked up again.
// Any thread that JniEnv can attach; MyAPI uses it from the main thread.
#pragma once

#include <jni.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/HostBridge.h"

class JniHostBridge : public HostBridge {
public:
    JniHostBridge() = default;
    ~JniHostBridge() override;
    JniHostBridge(const JniHostBridge&) = delete;
    JniHostBridge& operator=(const JniHostBridge&) = delete;

    std::optional<HostValue> CallStatic(const HostMethod& method,
                                        const std::vector<HostValue>& args) override;

    // Resolves the host classes with the caller's class loader (JNI_OnLoad runs with the app's
    // loader; later native threads would only see the system one). Missing classes are skipped.
    void PreloadClasses(JNIEnv* env);

private:
    jclass FindClass(JNIEnv* env, const char* name);
    // The static method of cls; null (remembered) when the class has none with that descriptor.
    jmethodID FindMethod(JNIEnv* env, jclass cls, const HostMethod& method);

    std::mutex m_lock;
    std::unordered_map<std::string, jclass> m_classes;     // global references
    std::unordered_map<std::string, jmethodID> m_methods;  // "class.name descriptor"; null: missing
};
