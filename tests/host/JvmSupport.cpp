/*
 * Runs a Java VM inside the test process and lets tests call static Java methods with C++ strings
 * and values. StartJvm comes first and supplies the JNIEnv that the other helpers take. The Call
 * helpers find the host class and method by name, forward their arguments and turn a Java
 * exception into a test failure, so none stays pending for the next JNI call. ToJava and FromJava
 * convert between UTF-8 and Java's UTF-16. The VM is kept in one global and shared by all tests of
 * the process.
 */
#include "JvmSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#if defined(__SANITIZE_ADDRESS__)
// The VM keeps allocations of its own until the process ends; LeakSanitizer would report them at
// exit. Leaks of the game's code (no VM frame on the allocating stack) are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libjvm.so\nleak:libjava.so\nleak:libjimage.so\nleak:libzip.so\n";
}
#endif

namespace jvm_support {

namespace {

JavaVM* g_vm = nullptr;

// Returns a local reference that the caller deletes, or null after recording a failure. The
// exception of a failed lookup must be cleared, since most JNI functions may not be called while
// one is pending.
jclass HostClass(JNIEnv* env, const char* cls) {
    std::string name = std::string("jp/co/pellomarin/commonlib/") + cls;
    jclass c = env->FindClass(name.c_str());
    if (!c) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        ADD_FAILURE() << "no class " << name;
    }
    return c;
}

// Returns true if an exception was pending; it is then printed, cleared and recorded as a failure.
bool CheckException(JNIEnv* env, const char* method) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    ADD_FAILURE() << "Java exception in " << method;
    return true;
}

}  // namespace

// NewStringUTF would not do, because it expects modified UTF-8, which encodes characters above
// U+FFFF differently. The input must be well-formed UTF-8; the bytes are not validated.
jstring ToJava(JNIEnv* env, const std::string& utf8) {
    std::u16string units;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length. F0 9F 98 80 has length 4 and decodes to 0x1F600.
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            // For 0x1F600 the offset is 0xF600: its upper ten bits, 0x3D, give D83D, and its lower
            // ten, 0x200, give DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

std::string FromJava(JNIEnv* env, jstring text) {
    if (!text) return "<null>";
    std::string out;
    jsize n = env->GetStringLength(text);
    const jchar* u = env->GetStringChars(text, nullptr);
    for (jsize i = 0; i < n; ++i) {
        uint32_t cp = u[i];
        // A high surrogate takes the next unit with it, and the increment skips that unit: D83D
        // DE00 becomes 0x1F600 again.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[++i] - 0xDC00);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // For example U+30D9 becomes E3 83 99.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    env->ReleaseStringChars(text, u);
    return out;
}

// The class path counts only on the first call. Later calls attach the current thread to the
// running VM, which does no harm if it is already attached.
JNIEnv* StartJvm(const std::string& classPath) {
    JNIEnv* env = nullptr;
    if (g_vm) {
        g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
        return env;
    }
    // The VM reads these from the environment; a developer's settings must not change the tests.
    unsetenv("JAVA_TOOL_OPTIONS");
    unsetenv("_JAVA_OPTIONS");
    // Kept in a local variable because the option holds only a pointer, which must stay valid
    // until the VM is created.
    std::string cp = "-Djava.class.path=" + classPath;
    const char* fixed[] = {
        "-Xcheck:jni",
        "-Xrs",                     // leave the process's signals alone
        "-Xmx64m",                  // a small heap reservation beside the sanitizer's shadow memory
        "-XX:+UseSerialGC",         // no GC worker threads: tests run many VMs side by side
        "-XX:-UsePerfData",         // no shared /tmp/hsperfdata_* file per process
        "-XX:TieredStopAtLevel=1",  // short runs: the quick compiler only
    };
    JavaVMOption options[1 + std::size(fixed)];
    options[0].optionString = cp.data();
    for (size_t i = 0; i < std::size(fixed); ++i) options[1 + i].optionString = const_cast<char*>(fixed[i]);
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_8;
    args.nOptions = static_cast<jint>(std::size(options));
    args.options = options;
    // An option the VM does not know makes creation fail instead of being silently dropped.
    args.ignoreUnrecognized = JNI_FALSE;
    if (JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
        std::fprintf(stderr, "cannot create the Java VM\n");
        // Nothing in these tests can run without a VM, and a null environment would only crash
        // later.
        std::abort();
    }
    return env;
}

// Reports failure by its result alone; the caller asserts on it. JNI_OnLoad has already run when
// this returns true.
bool LoadLibrary(JNIEnv* env, const std::string& path) {
    jclass system = env->FindClass("java/lang/System");
    jmethodID load = env->GetStaticMethodID(system, "load", "(Ljava/lang/String;)V");
    jstring jpath = env->NewStringUTF(path.c_str());
    env->CallStaticVoidMethod(system, load, jpath);
    // Deleting local references is allowed while an exception is pending, so they are freed on
    // both paths before the check.
    env->DeleteLocalRef(jpath);
    env->DeleteLocalRef(system);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        return false;
    }
    return true;
}

// The arguments must match the types in sig exactly; the compiler cannot check them.
void CallVoid(JNIEnv* env, const char* cls, const char* method, const char* sig, ...) {
    jclass c = HostClass(env, cls);
    if (!c) return;
    jmethodID m = env->GetStaticMethodID(c, method, sig);
    // A method that is not found leaves a NoSuchMethodError pending, which is reported here before
    // any call is tried.
    if (CheckException(env, method) || !m) return;
    va_list ap;
    va_start(ap, sig);
    env->CallStaticVoidMethodV(c, m, ap);
    va_end(ap);
    CheckException(env, method);
    env->DeleteLocalRef(c);
}

// False is also the answer when the call failed, but the test has then been marked as failed
// already.
bool CallBool(JNIEnv* env, const char* cls, const char* method, const char* sig, ...) {
    jclass c = HostClass(env, cls);
    if (!c) return false;
    jmethodID m = env->GetStaticMethodID(c, method, sig);
    if (CheckException(env, method) || !m) return false;
    va_list ap;
    va_start(ap, sig);
    jboolean r = env->CallStaticBooleanMethodV(c, m, ap);
    va_end(ap);
    CheckException(env, method);
    env->DeleteLocalRef(c);
    return r == JNI_TRUE;
}

// Gives an empty string both for a Java null and for a failed call; only the latter records a
// failure.
std::string CallString(JNIEnv* env, const char* cls, const char* method, const char* sig, ...) {
    jclass c = HostClass(env, cls);
    if (!c) return {};
    jmethodID m = env->GetStaticMethodID(c, method, sig);
    if (CheckException(env, method) || !m) return {};
    va_list ap;
    va_start(ap, sig);
    auto s = static_cast<jstring>(env->CallStaticObjectMethodV(c, m, ap));
    va_end(ap);
    std::string out;
    // The exception check comes first, because the string may not be read while an exception is
    // pending.
    if (!CheckException(env, method) && s) {
        out = FromJava(env, s);
        env->DeleteLocalRef(s);
    }
    env->DeleteLocalRef(c);
    return out;
}

}  // namespace jvm_support
