/*
 * Finds the calling thread's JNIEnv through one process-wide VM pointer and converts text by way
 * of Unicode code points. SetJavaVM has to run before Get can return anything but null. NewString
 * decodes UTF-8 and emits UTF-16 through AppendUtf16; ToUtf8 goes the opposite way through
 * AppendUtf8. In both directions malformed input turns into U+FFFD instead of failing the call.
 */
#include "platform/JniEnv.h"

#include <atomic>
#include <vector>

namespace JniEnv {

namespace {

std::atomic<JavaVM*> g_vm{nullptr};

// Detaches a thread this helper attached, when that thread ends.
struct AttachedThread {
    // Stays null on threads that were already attached, such as Java's own, so their exit does not
    // detach them here.
    JavaVM* vm = nullptr;
    ~AttachedThread() {
        if (vm) vm->DetachCurrentThread();
    }
};
thread_local AttachedThread t_attached;

// Example: U+1F600 less 0x10000 is 0xF600; its upper ten bits give 0xD83D and its lower ten
// 0xDE00.
void AppendUtf16(std::vector<jchar>& out, uint32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<jchar>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<jchar>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<jchar>(cp));
    }
}

// Example: U+3042 takes the three-byte branch and becomes E3 81 82.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

void SetJavaVM(JavaVM* vm) {
    g_vm.store(vm);
}

JavaVM* GetJavaVM() {
    return g_vm.load();
}

JNIEnv* Get() {
    JavaVM* vm = g_vm.load();
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (rc == JNI_OK) return env;
    // Attaching cures just the detached state; another error, such as an unsupported JNI version,
    // ends here.
    if (rc != JNI_EDETACHED) return nullptr;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
    // Set after a successful attach, so the destructor detaches exactly what was attached here.
    t_attached.vm = vm;
    return env;
}

jstring NewString(JNIEnv* env, const std::string& utf8) {
    std::vector<jchar> units;
    units.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        uint32_t cp = 0;
        size_t len = 0;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        }
        // A length of 0 marks a byte that cannot start a character. The bound keeps a sequence cut
        // off at the end of the text from being read past it.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Example: C0 80 decodes to 0, below the two-byte minimum 0x80, and is refused.
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        // Skips one byte, not the claimed length, so that a good character after a broken lead
        // survives: E3 41 gives U+FFFD and then "A".
        if (!ok) {
            AppendUtf16(units, 0xFFFD);
            ++i;
            continue;
        }
        AppendUtf16(units, cp);
        i += len;
    }
    return env->NewString(units.data(), static_cast<jsize>(units.size()));
}

std::string ToUtf8(JNIEnv* env, jstring text) {
    if (!text) return {};
    jsize len = env->GetStringLength(text);
    const jchar* units = env->GetStringChars(text, nullptr);
    if (!units) return {};
    std::string out;
    out.reserve(static_cast<size_t>(len));
    for (jsize i = 0; i < len; ++i) {
        uint32_t u = units[i];
        // Needs a high unit followed by a low one, with the index checked before looking ahead.
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, and the low unit is then skipped.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < len && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;  // a lone surrogate
        }
        AppendUtf8(out, u);
    }
    // The characters obtained from GetStringChars must be released once copied out.
    env->ReleaseStringChars(text, units);
    return out;
}

// Needed after calls that can throw, because most JNI functions may not be called while an
// exception is pending.
bool ClearException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

}  // namespace JniEnv
