#!/usr/bin/env python3
"""Start-up cache benchmark: how much sooner a Swing window is open when the
launcher keeps the runtime's class cache ("Startup Cache=yes").

A small Swing application (a frame with a menu, a table, a few controls; it
ends as soon as its window is open) runs on an Xvfb display of its own,
started three ways, paired and alternating:
  java        `java -cp app.jar SwingProbe`
  vorn        the launcher with the key off
  vorn+cache  the launcher with the key on, after one recording start
For each, the median wall time of the whole process (until the window opened
and the process ended) and its CPU time (user + system, children included),
and the ratios to `java -cp`. Also the recording start against `java -cp`,
its time until the window is open and until its process ends against the
launcher with the key off, how long the assembly of the JDK 25 cache goes
on after it (in a process of its own), and the cache file's size. For JDK
17 and, where installed, JDK 25.

    bench/startup_cache.py [--vorn build/linux/vorn] [-n 20] [--recordings 5]
                           [--jdk DIR ...]
Builds nothing but the Swing application (with the first JDK's javac).
"""

import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

JDK17 = "/usr/lib/jvm/java-17-openjdk-amd64"
JDK25 = "/usr/lib/jvm/temurin-25-jdk-amd64"
MAIN_CLASS = "SwingProbe"

SOURCE = r"""
import java.awt.BorderLayout;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import javax.swing.*;

public class SwingProbe {
    public static void main(String[] args) {
        SwingUtilities.invokeLater(() -> {
            JFrame frame = new JFrame("Start-up cache benchmark");
            JMenuBar bar = new JMenuBar();
            JMenu file = new JMenu("File");
            file.add(new JMenuItem("Open"));
            file.add(new JMenuItem("Save"));
            file.addSeparator();
            file.add(new JMenuItem("Exit"));
            bar.add(file);
            bar.add(new JMenu("Help"));
            frame.setJMenuBar(bar);
            String[] columns = {"Name", "Size", "Kind"};
            Object[][] rows = new Object[50][];
            for (int i = 0; i < rows.length; i++) rows[i] = new Object[] {"item " + i, i * 1024, "file"};
            frame.add(new JScrollPane(new JTable(rows, columns)), BorderLayout.CENTER);
            JPanel controls = new JPanel();
            controls.add(new JLabel("Filter:"));
            controls.add(new JTextField(12));
            controls.add(new JCheckBox("Hidden files"));
            controls.add(new JComboBox<>(new String[] {"All", "Jars", "Classes"}));
            controls.add(new JButton("Apply"));
            frame.add(controls, BorderLayout.NORTH);
            frame.addWindowListener(new WindowAdapter() {
                @Override
                public void windowOpened(WindowEvent e) {
                    String note = System.getenv("BENCH_WINDOW_FILE");
                    if (note != null) {
                        try (java.io.FileWriter w = new java.io.FileWriter(note)) {
                            w.write(Long.toString(System.currentTimeMillis()));
                        } catch (java.io.IOException ignored) {
                        }
                    }
                    System.exit(0);
                }
            });
            frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
            frame.pack();
            frame.setVisible(true);
        });
    }
}
"""


def start_xvfb():
    """An Xvfb on a free display; its process and the display name."""
    for number in range(90, 140):
        if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and proc.poll() is None:
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                return proc, ":%d" % number
            time.sleep(0.05)
        proc.kill()
        proc.wait()
    sys.exit("no Xvfb display could be started")


def measure(argv, cwd, env, window=False):
    """Wall time and CPU time (user + system of the process and its children)
    of one run, in seconds; with window, also the time until the window was
    open (as the application noted it)."""
    note = os.path.join(cwd, "window-opened")
    if window:
        env = dict(env, BENCH_WINDOW_FILE=note)
        if os.path.exists(note):
            os.remove(note)
    epoch = time.time()
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            devnull = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(devnull, fd)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("run failed (%d): %s" % (os.waitstatus_to_exitcode(status), " ".join(argv)))
    # wait4 reports the child alone: the assembly of the JDK 25 cache that
    # follows the recording start in a process of its own is not in it.
    if window:
        with open(note) as f:
            return wall, usage.ru_utime + usage.ru_stime, int(f.read()) / 1000.0 - epoch
    return wall, usage.ru_utime + usage.ru_stime


def wait_assembled(folder):
    """Until no process assembles a cache in the folder; the seconds waited."""
    start = time.perf_counter()
    while True:
        busy = False
        for marker in glob.glob(os.path.join(folder, "*.run")):
            try:
                with open(marker) as f:
                    busy = busy or f.read() == "assemble"
            except FileNotFoundError:
                pass
        if not busy:
            return time.perf_counter() - start
        time.sleep(0.01)


def build_application(jdk, work):
    source = os.path.join(work, "src", MAIN_CLASS + ".java")
    os.makedirs(os.path.dirname(source))
    with open(source, "w") as f:
        f.write(SOURCE)
    classes = os.path.join(work, "classes")
    subprocess.run([os.path.join(jdk, "bin", "javac"), "--release", "17", "-d", classes, source], check=True)
    jar = os.path.join(work, "app.jar")
    subprocess.run([os.path.join(jdk, "bin", "jar"), "cf", jar, "-C", classes, "."], check=True)
    return jar


def launcher_copy(vorn, folder, name, jdk, jar, cache):
    os.makedirs(folder)
    exe = os.path.join(folder, name)
    shutil.copyfile(vorn, exe)
    os.chmod(exe, 0o755)
    with open(exe + ".ini", "w") as f:
        f.write("[Java Runtime Environment]\nMain Class=%s\nJRE Path=%s/\nStartup Cache=%s\n\n"
                "[Class Path]\nClass Path=%s\n" % (MAIN_CLASS, jdk, "yes" if cache else "no", jar))
    return exe


def median_pair(values):
    return statistics.median(w for w, _ in values), statistics.median(c for _, c in values)


def run_runtime(jdk, jar, args, env, work):
    label = os.path.basename(os.path.normpath(jdk))
    cache_home = os.path.join(work, label + "-cache")
    env = dict(env, XDG_CACHE_HOME=cache_home)
    plain = launcher_copy(args.vorn, os.path.join(work, label + "-plain"), "Plain", jdk, jar, False)
    cached = launcher_copy(args.vorn, os.path.join(work, label + "-cached"), "Cached", jdk, jar, True)
    java = [os.path.join(jdk, "bin", "java"), "-cp", jar, MAIN_CLASS]
    cache_folder = os.path.join(cache_home, "vorn", "Cached")

    # Warm the file caches; then the recording start, paired with java.
    measure(java, work, env)
    measure([plain], work, env)
    recordings = []
    plain_windows = []
    assembly = []
    for _ in range(args.recordings):
        shutil.rmtree(cache_folder, ignore_errors=True)
        plain_windows.append(measure([plain], work, env, window=True))
        recordings.append((measure(java, work, env), measure([cached], work, env, window=True)))
        assembly.append(wait_assembled(cache_folder))
    files = [p for p in glob.glob(os.path.join(cache_folder, "*")) if not p.endswith(".stamp")]
    if len(files) != 1:
        sys.exit("the recording start left %r in %s" % (files, cache_folder))
    size = os.path.getsize(files[0])

    commands = {"java": java, "vorn": [plain], "vorn+cache": [cached]}
    results = {name: [] for name in commands}
    for _ in range(args.runs):
        for name, argv in commands.items():
            results[name].append(measure(argv, work, env))
    if len([p for p in glob.glob(os.path.join(cache_folder, "*")) if not p.endswith(".stamp")]) != 1:
        sys.exit("the cache was renewed during the measured starts")

    version = subprocess.run([java[0], "-version"], capture_output=True, text=True).stderr.splitlines()
    print("runtime %s (%s)" % (jdk, version[1] if len(version) > 1 else version[0]))
    print("  %d paired runs each, alternating; medians" % args.runs)
    print("  %-12s %10s %10s %12s %12s" % ("", "wall (ms)", "CPU (ms)", "wall ratio", "CPU ratio"))
    java_wall, java_cpu = median_pair(results["java"])
    for name in commands:
        wall, cpu = median_pair(results[name])
        print("  %-12s %10.0f %10.0f %12.2f %12.2f" % (name, wall * 1000, cpu * 1000, wall / java_wall, cpu / java_cpu))
    rec_java = median_pair([j for j, _ in recordings])
    rec_vorn = median_pair([v[:2] for _, v in recordings])
    print("  recording start, %d pairs: %.0f ms wall (ratio %.2f), %.0f ms CPU (ratio %.2f) against java's %.0f ms"
          % (len(recordings), rec_vorn[0] * 1000, rec_vorn[0] / rec_java[0], rec_vorn[1] * 1000,
             rec_vorn[1] / rec_java[1], rec_java[0] * 1000))
    rec_window = statistics.median(v[2] for _, v in recordings)
    plain_window = statistics.median(w[2] for w in plain_windows)
    plain_end = statistics.median(w[0] for w in plain_windows)
    print("  recording start: window open after %.0f ms (key off: %.0f ms, ratio %.2f), process ended after "
          "%.0f ms (key off: %.0f ms, ratio %.2f); the assembly went on %.0f ms after"
          % (rec_window * 1000, plain_window * 1000, rec_window / plain_window, rec_vorn[0] * 1000,
             plain_end * 1000, rec_vorn[0] / plain_end, statistics.median(assembly) * 1000))
    print("  cache file: %s, %.1f MB" % (os.path.basename(files[0]), size / 1048576))
    print()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vorn", default=os.path.join(root, "build", "linux", "vorn"))
    parser.add_argument("-n", "--runs", type=int, default=20)
    parser.add_argument("--recordings", type=int, default=5)
    parser.add_argument("--jdk", action="append")
    args = parser.parse_args()
    if not os.path.exists(args.vorn):
        sys.exit("missing %s (build first: cmake --build build/linux)" % args.vorn)
    jdks = args.jdk or [JDK17, JDK25]
    present = []
    for jdk in jdks:
        if os.path.exists(os.path.join(jdk, "bin", "java")):
            present.append(jdk)
        else:
            print("runtime %s is not installed: skipped" % jdk)
    if not present:
        sys.exit("no runtime to measure")

    work = tempfile.mkdtemp(prefix="vorn_cache_bench_")
    xvfb, display = start_xvfb()
    try:
        jar = build_application(present[0], work)
        env = {k: v for k, v in os.environ.items()
               if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH", "VORN_TRACE")}
        env["DISPLAY"] = display
        for jdk in present:
            run_runtime(jdk, jar, args, env, work)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
