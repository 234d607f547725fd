package demo;

import java.util.Arrays;

// The demo application: shows what the launcher handed over.
public class Greeter {
    public static void main(String[] args) {
        System.out.println("Hello from " + System.getProperty("java.vm.name") + " "
                + System.getProperty("java.version"));
        System.out.println("arguments:  " + Arrays.toString(args));
        System.out.println("class path: " + System.getProperty("java.class.path"));
        System.out.println("greeting:   " + System.getProperty("demo.greeting"));
        System.out.println("max memory: " + Runtime.getRuntime().maxMemory() / (1024 * 1024) + " MB");
        System.out.println("runtime:    " + System.getenv("VORN_JVM_HOME"));
        System.err.println("(this line went to the error file)");
    }
}
