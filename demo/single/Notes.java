package demo;

import java.util.Arrays;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * A single-instance demo: the first launch runs main; every later launch
 * of the same executable arrives in secondaryMain with its arguments. The
 * demo ends after two later launches (or half a minute).
 */
public class Notes {
    private static final CountDownLatch LATER_LAUNCHES = new CountDownLatch(2);

    public static void main(String[] args) throws InterruptedException {
        System.out.println("Notes: started with " + Arrays.toString(args));
        System.out.flush();
        boolean both = LATER_LAUNCHES.await(30, TimeUnit.SECONDS);
        System.out.println("Notes: " + (both ? "two later launches arrived, done" : "gave up waiting"));
    }

    public static int secondaryMain(String[] args) {
        System.out.println("Notes: a later launch handed over " + Arrays.toString(args));
        System.out.flush();
        LATER_LAUNCHES.countDown();
        return args.length;  // becomes the later launch's exit code
    }
}
