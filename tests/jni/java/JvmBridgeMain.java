import java.util.Arrays;

/** Loads the test library and runs its native tests; exits with their result. */
public final class JvmBridgeMain {
    private static native int runTests(String[] args);

    public static void main(String[] args) {
        System.load(args[0]);
        System.exit(runTests(Arrays.copyOfRange(args, 1, args.length)));
    }
}
