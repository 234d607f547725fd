#!/usr/bin/env python3
"""Training benchmark: how much sooner the first start of an application
folder shows its window when vornbrand made it with --train.

A small Swing application (a frame with a menu, a table and a few controls;
it prints "shown" once its window is open and painted, then ends) is made
into two folders by vornbrand for a Linux target: one with --train (its
class cache kept in the folder), one without. Each run is a user's first
start: a per-user cache folder of its own, empty. The two folders start
paired and alternating on an Xvfb display of the benchmark's own; printed
are the medians of the time to the window ("shown" read from the
application's output) and of the whole process, and their ratios. For JDK 25
and JDK 17 (whose archive is not kept: the figures show what that means).

    bench/app_image_train.py [--brand build/linux/vornbrand] [--vorn build/linux/vorn]
                             [-n 15] [--jdk DIR ...]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

JDK17 = "/usr/lib/jvm/java-17-openjdk-amd64"
JDK25 = "/usr/lib/jvm/temurin-25-jdk-amd64"

SOURCE = r"""
package bench;
import java.awt.BorderLayout;
import javax.swing.*;

public class Window {
    public static void main(String[] args) {
        SwingUtilities.invokeLater(() -> {
            JFrame frame = new JFrame("Training benchmark");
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
            controls.add(new JComboBox<>(new String[] {"All", "Files", "Folders"}));
            controls.add(new JButton("Apply"));
            frame.add(controls, BorderLayout.SOUTH);
            frame.setSize(640, 480);
            frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
            frame.setVisible(true);
            SwingUtilities.invokeLater(() -> {
                System.out.println("shown");
                System.out.flush();
                System.exit(0);
            });
        });
    }
}
"""


def start_xvfb():
    read_end, write_end = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
                                "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return process, ":" + number.decode().strip()


def first_start(program, display, work):
    """(seconds to the window, seconds of the whole process) of one start
    with an empty per-user cache folder."""
    cache = tempfile.mkdtemp(prefix="user-cache-", dir=work)
    env = dict(os.environ, DISPLAY=display, XDG_CACHE_HOME=cache, VORN_NO_DESKTOP_DIALOG="1")
    began = time.monotonic()
    process = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, cwd=work)
    shown = None
    for line in process.stdout:
        if line.strip() == b"shown":
            shown = time.monotonic() - began
    process.wait()
    ended = time.monotonic() - began
    shutil.rmtree(cache, ignore_errors=True)
    if shown is None or process.returncode != 0:
        raise SystemExit("%s: no window (exit code %d)" % (program, process.returncode))
    return shown, ended


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--brand", default=os.path.join(root, "build", "linux", "vornbrand"))
    parser.add_argument("--vorn", default=os.path.join(root, "build", "linux", "vorn"))
    parser.add_argument("-n", type=int, default=15)
    parser.add_argument("--jdk", action="append")
    args = parser.parse_args()
    jdks = args.jdk or [j for j in (JDK25, JDK17) if os.path.exists(os.path.join(j, "bin", "jlink"))]
    work = tempfile.mkdtemp(prefix="train-bench-")
    xvfb, display = start_xvfb()
    try:
        source = os.path.join(work, "src", "bench", "Window.java")
        os.makedirs(os.path.dirname(source))
        with open(source, "w") as f:
            f.write(SOURCE)
        javac = os.path.join(jdks[-1], "bin")
        subprocess.run([os.path.join(javac, "javac"), "--release", "17", "-d", os.path.join(work, "classes"),
                        source], check=True)
        with open(os.path.join(work, "manifest"), "w") as f:
            f.write("Main-Class: bench.Window\n")
        jar = os.path.join(work, "window.jar")
        subprocess.run([os.path.join(javac, "jar"), "cfm", jar, os.path.join(work, "manifest"), "-C",
                        os.path.join(work, "classes"), "."], check=True)
        print("%d paired first starts per JDK, alternating; medians; the machine: %d cores" % (args.n,
                                                                                             os.cpu_count()))
        for jdk in jdks:
            programs = {}
            for kind, extra in (("plain", []), ("trained", ["--train", ""])):
                folder = os.path.join(work, "%s-%s" % (os.path.basename(jdk), kind))
                done = subprocess.run([args.brand, "--app-image", folder, "--target", "linux-x64", "--launcher",
                                       args.vorn, "--jdk", jdk, "--main-jar", jar, "--name", "app"] + extra,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=dict(os.environ, DISPLAY=display), timeout=600)
                if done.returncode != 0:
                    raise SystemExit(done.stderr.decode())
                for line in done.stdout.decode().splitlines():
                    if line.startswith("training:"):
                        print("  %s %s" % (os.path.basename(jdk), line))
                # Moved once more, as an installer would.
                moved = folder + " moved"
                os.rename(folder, moved)
                programs[kind] = os.path.join(moved, "app")
            times = {"plain": [], "trained": []}
            first_start(programs["plain"], display, work)  # the disk cache warm for both
            for i in range(args.n):
                order = ("plain", "trained") if i % 2 == 0 else ("trained", "plain")
                for kind in order:
                    times[kind].append(first_start(programs[kind], display, work))
            window = {k: statistics.median(t[0] for t in v) for k, v in times.items()}
            whole = {k: statistics.median(t[1] for t in v) for k, v in times.items()}
            print("%s: first start to the window: without --train %.0f ms, with %.0f ms (ratio %.2f); "
                  "whole process %.0f ms and %.0f ms (ratio %.2f)"
                  % (os.path.basename(jdk), window["plain"] * 1000, window["trained"] * 1000,
                     window["trained"] / window["plain"], whole["plain"] * 1000, whole["trained"] * 1000,
                     whole["trained"] / whole["plain"]))
            sys.stdout.flush()
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
