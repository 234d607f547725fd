"""The machine set-up: make demo and the Linux build need neither Wine nor
qemu, and the registration of qemu's i386 interpreter, which only the Wine
tests need, says what is missing when it cannot be done."""

import os
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINFMT = os.path.join(ROOT, "scripts", "binfmt_i386.sh")


class SetupScriptTest(unittest.TestCase):
    def test_only_the_tests_register_the_interpreter(self):
        # A dry run of each target: the commands it would run.
        for target, registers in (("demo", False), ("build-linux", False), ("test", True)):
            with self.subTest(target=target):
                env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
                r = subprocess.run(["make", "-n", target], cwd=ROOT, capture_output=True, text=True, env=env,
                                   timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual("binfmt_i386.sh" in r.stdout, registers, r.stdout)

    def run_binfmt(self, folder, mount_code):
        # A mount that fails as in an unprivileged container; the folder
        # stands for /proc/sys/fs/binfmt_misc.
        bin_dir = os.path.join(folder, "bin")
        os.makedirs(bin_dir)
        fake = os.path.join(bin_dir, "mount")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\necho 'mount: permission denied' >&2\nexit %d\n" % mount_code)
        os.chmod(fake, stat.S_IRWXU)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                   VORN_BINFMT_DIR=os.path.join(folder, "binfmt"))
        return subprocess.run(["bash", BINFMT], capture_output=True, text=True, env=env, timeout=60)

    def test_registration_that_cannot_be_done_says_what_is_missing(self):
        if not os.access("/usr/bin/qemu-i386-static", os.X_OK):
            self.skipTest("qemu-user-static is not installed")
        with tempfile.TemporaryDirectory() as folder:
            os.makedirs(os.path.join(folder, "binfmt"))
            r = self.run_binfmt(folder, 32)
            self.assertEqual(r.returncode, 1, r)
            self.assertIn("binfmt_misc cannot be mounted at " + os.path.join(folder, "binfmt"), r.stderr)
            self.assertIn("32-bit Wine", r.stderr)
            self.assertIn("make demo do not need it", r.stderr)

    def test_an_enabled_entry_is_left_as_it_is(self):
        if not os.access("/usr/bin/qemu-i386-static", os.X_OK):
            self.skipTest("qemu-user-static is not installed")
        with tempfile.TemporaryDirectory() as folder:
            binfmt = os.path.join(folder, "binfmt")
            os.makedirs(binfmt)
            for name, text in (("register", ""), ("qemu-i386", "enabled\ninterpreter /usr/bin/qemu-i386-static\n")):
                with open(os.path.join(binfmt, name), "w") as f:
                    f.write(text)
            r = self.run_binfmt(folder, 32)
            self.assertEqual(r.returncode, 0, r)
            self.assertEqual(r.stderr, "")
            with open(os.path.join(binfmt, "register")) as f:
                self.assertEqual(f.read(), "", "nothing is registered again")


if __name__ == "__main__":
    unittest.main()
