package jp.co.pellomarin.commonlib;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The desktop JVM host's memory: every host method records its call here and answers what was
 * configured (or its default). The JNI tests read the calls and set the answers through JNI.
 */
public final class HostCalls {
    private static final List<String> calls = new ArrayList<>();
    private static final Map<String, Object> answers = new HashMap<>();

    private HostCalls() {}

    /** Records "Class.method(arg,...)": strings quoted, null as null. */
    static synchronized void record(String cls, String method, Object... args) {
        StringBuilder b = new StringBuilder(cls).append('.').append(method).append('(');
        for (int i = 0; i < args.length; i++) {
            if (i > 0) b.append(',');
            Object a = args[i];
            if (a instanceof String) {
                b.append('"').append((String) a).append('"');
            } else {
                b.append(a);
            }
        }
        calls.add(b.append(')').toString());
    }

    /** Throws when the test asked this method to fail. */
    static synchronized void maybeThrow(String method) {
        if (answers.containsKey("throw:" + method)) {
            throw new IllegalStateException("host failure asked for " + method);
        }
    }

    static synchronized String answerString(String key, String fallback) {
        Object v = answers.get(key);
        return v instanceof String ? (String) v : fallback;
    }

    static synchronized boolean answerBool(String key, boolean fallback) {
        Object v = answers.get(key);
        return v instanceof Boolean ? (Boolean) v : fallback;
    }

    static synchronized int answerInt(String key, int fallback) {
        Object v = answers.get(key);
        return v instanceof Integer ? (Integer) v : fallback;
    }

    // ---- for the tests ----

    public static synchronized void setString(String key, String value) { answers.put(key, value); }

    public static synchronized void setBool(String key, boolean value) { answers.put(key, value); }

    public static synchronized void setInt(String key, int value) { answers.put(key, value); }

    public static synchronized void setThrows(String method) { answers.put("throw:" + method, Boolean.TRUE); }

    /** The calls since the last take, one a line, and forgets them. */
    public static synchronized String takeCalls() {
        String all = String.join("\n", calls);
        calls.clear();
        return all;
    }

    public static synchronized void reset() {
        calls.clear();
        answers.clear();
    }

    /** Loads the game library, as the app does at start. */
    public static void loadGame(String path) { System.load(path); }
}
