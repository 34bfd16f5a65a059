/*
 * Carries out a host call in stages: check the arguments against the descriptor, get the thread's
 * environment, resolve class and method through the caches, convert, call, and convert the result
 * back. Failure at a stage gives nullopt, so the caller sees one kind of "not available". The two
 * caches are shared between threads under m_lock, which is released before the Java method itself
 * runs. PreloadClasses should fill the class cache before native threads make calls.
 */
#include "platform/JniHostBridge.h"

#include <vector>

#include "engine/base/Log.h"
#include "platform/JniEnv.h"

namespace {

// Parameter kinds and the return kind of a descriptor made of Z, I and Ljava/lang/String; only,
// which is all the host methods use. False for anything else.
bool ParseDescriptor(const char* descriptor, std::vector<HostValue::Kind>& params, HostValue::Kind& ret) {
    // Example: "(Ljava/lang/String;I)V" gives the parameters String and Int and the return kind
    // Void.
    const std::string d = descriptor;
    if (d.empty() || d[0] != '(') return false;
    size_t i = 1;
    // Reads one type at pos and moves pos past it on success, so the same helper serves the
    // parameters and the return type.
    auto kindAt = [&](size_t& pos, HostValue::Kind& kind) {
        if (pos >= d.size()) return false;
        switch (d[pos]) {
            case 'Z':
                kind = HostValue::Kind::Bool;
                ++pos;
                return true;
            case 'I':
                kind = HostValue::Kind::Int;
                ++pos;
                return true;
            case 'V':
                kind = HostValue::Kind::Void;
                ++pos;
                return true;
            case 'L': {
                static const std::string kString = "Ljava/lang/String;";
                if (d.compare(pos, kString.size(), kString) != 0) return false;
                kind = HostValue::Kind::String;
                pos += kString.size();
                return true;
            }
            default:
                return false;
        }
    };
    // kindAt accepts V for the sake of the return type, so it has to be refused here as a
    // parameter.
    while (i < d.size() && d[i] != ')') {
        HostValue::Kind k;
        if (!kindAt(i, k) || k == HostValue::Kind::Void) return false;
        params.push_back(k);
    }
    if (i >= d.size()) return false;
    ++i;
    // The return type must end the text; "()ZZ" is rejected.
    return kindAt(i, ret) && i == d.size();
}

}  // namespace

// Global references keep their classes alive until deleted. Method ids are not references and need
// no release.
JniHostBridge::~JniHostBridge() {
    JNIEnv* env = JniEnv::Get();
    if (!env) return;
    for (auto& entry : m_classes)
        if (entry.second) env->DeleteGlobalRef(entry.second);
}

void JniHostBridge::PreloadClasses(JNIEnv* env) {
    for (const char* name : {kHostClassActivityBase, kHostClassAdActivity, kHostClassTweetScreen})
        FindClass(env, name);
}

jclass JniHostBridge::FindClass(JNIEnv* env, const char* name) {
    // Held through the lookup, so two threads cannot both create a global reference for one class.
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_classes.find(name);
    if (it != m_classes.end()) return it->second;
    jclass local = env->FindClass(name);
    if (JniEnv::ClearException(env) || !local) return nullptr;  // tried again next time
    // The local reference is valid just for this thread and native call; the cache needs one that
    // outlives both.
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    m_classes.emplace(name, global);
    return global;
}

jmethodID JniHostBridge::FindMethod(JNIEnv* env, jclass cls, const HostMethod& method) {
    // The descriptor is part of the key because Java overloads share a name.
    std::string key = std::string(method.className) + "." + method.name + " " + method.descriptor;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_methods.find(key);
    if (it != m_methods.end()) return it->second;
    jmethodID id = env->GetStaticMethodID(cls, method.name, method.descriptor);
    // NoSuchMethodError: an older host. Asking again would only throw again.
    if (JniEnv::ClearException(env) || !id) {
        // The null is stored too, so the message below is logged once per missing method.
        id = nullptr;
        eng::Log("[host] %s has no %s%s; its fallback answers", method.className, method.name,
                 method.descriptor);
    }
    m_methods.emplace(std::move(key), id);
    return id;
}

std::optional<HostValue> JniHostBridge::CallStatic(const HostMethod& method,
                                                   const std::vector<HostValue>& args) {
    std::vector<HostValue::Kind> params;
    HostValue::Kind ret = HostValue::Kind::Void;
    // JNI reads the jvalue array by the method's signature without checking it, so a wrong count
    // or kind must be stopped before the call.
    if (!ParseDescriptor(method.descriptor, params, ret) || params.size() != args.size()) {
        eng::Log("[host] %s.%s: descriptor %s does not fit %zu arguments", method.className, method.name,
                 method.descriptor, args.size());
        return std::nullopt;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].kind != params[i]) {
            eng::Log("[host] %s.%s: argument %zu has the wrong kind", method.className, method.name, i);
            return std::nullopt;
        }
    }
    JNIEnv* env = JniEnv::Get();
    if (!env) return std::nullopt;
    jclass cls = FindClass(env, method.className);
    if (!cls) return std::nullopt;
    jmethodID id = FindMethod(env, cls, method);
    if (!id) return std::nullopt;

    // The frame collects the local references made below: one for each non-null string argument
    // and perhaps a returned string, with some room to spare. Without it they would pile up on an
    // attached native thread, which has no return to Java to free them. If the push fails there is
    // no frame to pop.
    if (env->PushLocalFrame(static_cast<jint>(args.size()) + 4) != JNI_OK) {
        JniEnv::ClearException(env);
        return std::nullopt;
    }
    std::vector<jvalue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        const HostValue& a = args[i];
        switch (a.kind) {
            case HostValue::Kind::Bool:
                values[i].z = a.boolValue ? JNI_TRUE : JNI_FALSE;
                break;
            case HostValue::Kind::Int:
                values[i].i = a.intValue;
                break;
            case HostValue::Kind::String:
                values[i].l = a.isNull ? nullptr : JniEnv::NewString(env, a.text);
                break;
            case HostValue::Kind::Void:
                break;
        }
    }
    const jvalue* argv = values.empty() ? nullptr : values.data();
    HostValue result;
    switch (ret) {
        case HostValue::Kind::Void:
            env->CallStaticVoidMethodA(cls, id, argv);
            break;
        case HostValue::Kind::Bool:
            result = HostValue::Bool(env->CallStaticBooleanMethodA(cls, id, argv) == JNI_TRUE);
            break;
        case HostValue::Kind::Int:
            result = HostValue::Int(env->CallStaticIntMethodA(cls, id, argv));
            break;
        case HostValue::Kind::String: {
            auto text = static_cast<jstring>(env->CallStaticObjectMethodA(cls, id, argv));
            // After a throw the returned reference means nothing, and reading a string with an
            // exception pending is not allowed.
            if (!env->ExceptionCheck())
                result = text ? HostValue::String(JniEnv::ToUtf8(env, text)) : HostValue::NullString();
            break;
        }
    }
    // The exception is noted and cleared before the frame goes. Popping is harmless to result,
    // which holds its own copy of the text.
    bool threw = JniEnv::ClearException(env);
    env->PopLocalFrame(nullptr);
    // A throwing call still yields some return value, such as 0 or false; dropping it keeps it
    // from passing as the host's answer.
    if (threw) {
        eng::Log("[host] %s.%s threw; answered as not available", method.className, method.name);
        return std::nullopt;
    }
    return result;
}
