import java.io.File;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.Arrays;

/**
 * Starts JvmBridgeMain from its own class loader, as an app's classes live
 * outside the system loader on the phone: a natively attached thread then
 * finds them only through the loader the library kept.
 * Arguments: the app class directory, then JvmBridgeMain's arguments.
 */
public final class Boot {
    public static void main(String[] args) throws Exception {
        URL classes = new File(args[0]).toURI().toURL();
        ClassLoader parent = Boot.class.getClassLoader();
        URLClassLoader loader = new URLClassLoader(new URL[] {classes}, parent);
        Class<?> main = Class.forName("JvmBridgeMain", true, loader);
        Method m = main.getMethod("main", String[].class);
        m.invoke(null, (Object) Arrays.copyOfRange(args, 1, args.length));
    }
}
