package jp.co.pellomarin.commonlib;

/** The share screen: when it closes it reports the result to the layer that opened it. */
public class TweetScreen {
    public static native void NativeCallSendTweetEnd(int handle, int result);

    /** The screen closed with result (1: posted). */
    public static void close(int handle, int result) { NativeCallSendTweetEnd(handle, result); }
}
