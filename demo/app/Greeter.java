package demo;

import java.awt.BorderLayout;
import java.awt.Font;
import java.awt.GraphicsEnvironment;
import java.util.Arrays;
import javax.swing.BorderFactory;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.SwingUtilities;
import javax.swing.Timer;
import javax.swing.WindowConstants;

// The demo application: shows what the launcher handed over. On a display
// it also opens a small window for a few seconds; the splash screen that the
// launcher showed while the runtime started goes away when the window opens.
public class Greeter {
    public static void main(String[] args) throws Exception {
        System.out.println("Hello from " + System.getProperty("java.vm.name") + " "
                + System.getProperty("java.version"));
        System.out.println("arguments:  " + Arrays.toString(args));
        System.out.println("class path: " + System.getProperty("java.class.path"));
        System.out.println("greeting:   " + System.getProperty("demo.greeting"));
        System.out.println("max memory: " + Runtime.getRuntime().maxMemory() / (1024 * 1024) + " MB");
        System.out.println("runtime:    " + System.getenv("VORN_JVM_HOME"));
        System.err.println("(this line went to the error file)");
        if (!GraphicsEnvironment.isHeadless()) {
            Thread.sleep(1500);  // long enough to see the splash screen
            SwingUtilities.invokeAndWait(Greeter::showWindow);
        }
    }

    private static void showWindow() {
        JFrame frame = new JFrame("Vorn Demo");
        JLabel label = new JLabel(System.getProperty("demo.greeting"), JLabel.CENTER);
        label.setFont(label.getFont().deriveFont(Font.BOLD, 28f));
        label.setBorder(BorderFactory.createEmptyBorder(40, 60, 40, 60));
        frame.getContentPane().add(label, BorderLayout.CENTER);
        frame.setDefaultCloseOperation(WindowConstants.DISPOSE_ON_CLOSE);
        frame.pack();
        frame.setLocationRelativeTo(null);
        frame.setVisible(true);
        System.out.println("window:     shown; it closes by itself in 4 seconds");
        Timer timer = new Timer(4000, e -> frame.dispose());
        timer.setRepeats(false);
        timer.start();
    }
}
