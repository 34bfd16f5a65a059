package jp.co.pellomarin.commonlib;

/** An old host: it has the text lookup and nothing else (no ads class, no share screen). */
public class ActivityBase {
    public static String LocalizedString(String key, int index) { return "old:" + key; }
}
