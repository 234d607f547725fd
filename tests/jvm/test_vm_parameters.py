""""Virtual Machine Parameters": tokens, quotes, environment references, memory
shares of the physical memory and the VM thread's stack size."""

import os
import resource
import unittest

from vornjvm import ScenarioTest, default_sections, jdk_home, mem_total_kb


def memory_share_kb(percent, minimum_mb=0, maximum_mb=0):
    """The expected heap size in kilobytes for -Xmx<percent>:<min>:<max>P."""
    value = int(mem_total_kb() * (percent / 100.0))
    if maximum_mb and value > maximum_mb * 1024:
        value = maximum_mb * 1024
    if minimum_mb * 1024 > value:
        value = minimum_mb * 1024
    return value


class VmParameterTest(ScenarioTest):
    def run_with(self, parameters, plus=None, actions=None, env=None):
        sections = default_sections(vm_parameters=parameters)
        if plus is not None:
            sections.append(("Java Runtime Environment+", [("Virtual Machine Parameters", plus)]))
        s = self.scenario(sections)
        return s.run(actions=actions, env=env)

    def test_tokens_quotes_and_references(self):
        r = self.run_with(
            '-Dprobe.a="x y"   "-Dprobe.b=1  2" -Dprobe.c=plain'
            ' -Dprobe.home=%VORN_JVM_HOME% -Dprobe.words=%PROBE_WORDS%'
            ' -Dprobe.unset=%PROBE_UNSET% -Dprobe.u=\u00e9\u20ac\U0001F600',
            env={"PROBE_WORDS": "one two  three"})
        self.assertRan(r)
        props = r.report.props()
        self.assertEqual(props.get("probe.a"), "x y", r)
        self.assertEqual(props.get("probe.b"), "1  2", r)
        self.assertEqual(props.get("probe.c"), "plain", r)
        # Tokens are split before expansion: several words stay one option.
        self.assertEqual(props.get("probe.words"), "one two  three", r)
        self.assertEqual(props.get("probe.unset"), "%PROBE_UNSET%", r)
        self.assertEqual(props.get("probe.u"), "\u00e9\u20ac\U0001F600", r)
        self.assertEqual(os.path.normpath(props.get("probe.home")), jdk_home(), r)

    def test_values_the_locale_cannot_carry_arrive_whole(self):
        # Under the C locale the VM reads its options as ASCII: such values
        # are set as Java strings once the VM runs, before main.
        folder = "/home/\u0418\u0432\u0430\u043d/App"
        for locale in ("C", "C.UTF-8"):
            with self.subTest(locale):
                r = self.run_with('-Dprobe.u=\u00e9\u20ac\U0001F600 -Dprobe.dir=%PROBE_DIR%\\logs -Dprobe.c=plain',
                                  env={"PROBE_DIR": folder, "LC_ALL": locale})
                self.assertRan(r)
                props = r.report.props()
                self.assertEqual(props.get("probe.u"), "\u00e9\u20ac\U0001F600", r)
                self.assertEqual(props.get("probe.dir"), folder + "\\logs", r)
                self.assertEqual(props.get("probe.c"), "plain", r)

    def test_runtime_published_in_the_environment(self):
        r = self.run_with("")
        self.assertRan(r)
        home = r.report.get("env:VORN_JVM_HOME")
        vm_path = r.report.get("env:VORN_JVM_PATH")
        self.assertEqual(os.path.normpath(home), jdk_home())
        self.assertEqual(os.path.basename(vm_path), "libjvm.so")
        self.assertTrue(os.path.isfile(vm_path), vm_path)
        self.assertTrue(os.path.normpath(vm_path).startswith(jdk_home() + "/"), vm_path)

    def test_runtime_home_of_a_folder_named_lib(self):
        # The home is the folder the VM library was found in, also when that
        # folder is itself called "lib": its bin folder goes on the path.
        s = self.scenario()
        runtime = s.path("lib")
        os.symlink(jdk_home(), runtime)
        s.write_ini(default_sections(jre=runtime))
        r = s.run()
        self.assertRan(r)
        self.assertEqual(r.report.get("env:VORN_JVM_HOME"), runtime, r)
        self.assertEqual(r.report.get("env:VORN_JVM_PATH"), runtime + "/lib/server/libjvm.so", r)
        self.assertEqual(r.report.get("env:PATH").split(":")[-1], runtime + "/bin", r)

    def test_parameters_from_the_plus_section(self):
        # Only in [Java Runtime Environment+]: the value starts with a space.
        r = self.run_with(None, plus='-Dprobe.plus=1 -Dprobe.more="a b"')
        self.assertRan(r)
        self.assertEqual(r.report.props().get("probe.plus"), "1", r)
        self.assertEqual(r.report.props().get("probe.more"), "a b", r)

        # A value in the section itself hides the "+" section.
        r = self.run_with("-Dprobe.own=1", plus="-Dprobe.plus=1")
        self.assertRan(r)
        self.assertEqual(r.report.props().get("probe.own"), "1", r)
        self.assertNotIn("probe.plus", r.report.props(), r)

    def test_memory_shares(self):
        cases = [
            ("-Xmx50P", memory_share_kb(50)),
            ("-Xmx50:64:512P", memory_share_kb(50, 64, 512)),
            # the minimum wins over the maximum; lower-case unit
            ("-Xmx50:700:600p", memory_share_kb(50, 700, 600)),
            ('-Dprobe.x=1 "-Xmx10P"', memory_share_kb(10)),
            ("-Xmx256m", 256 * 1024),
        ]
        for token, expected_kb in cases:
            with self.subTest(token=token):
                r = self.run_with(token)
                self.assertRan(r)
                got = int(r.report.get("maxMemory"))
                expected = expected_kb * 1024
                # The heap reports a little less than -Xmx (a survivor space)
                # or a little more (rounding up to the heap's alignment).
                self.assertGreaterEqual(got, expected * 0.94, (token, got, expected))
                self.assertLessEqual(got, expected * 1.02 + (32 << 20), (token, got, expected))

    def test_address_space_share_under_a_lowered_limit(self):
        # "T" takes the address-space limit when it is below the physical
        # memory. The limit is lowered for the launcher alone (inherited
        # from this process for the one run); the VM's own reservations are
        # kept small so that it starts within it.
        limit = min(8 << 30, mem_total_kb() * 1024 // 2)
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        if hard != resource.RLIM_INFINITY and hard < limit:
            self.skipTest("the hard address-space limit is below %d bytes" % limit)
        resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
        try:
            r = self.run_with("-Xmx25T -XX:CompressedClassSpaceSize=64m -XX:ReservedCodeCacheSize=32m"
                              " -XX:+UseSerialGC", env={"MALLOC_ARENA_MAX": "2"})
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        self.assertRan(r)
        got = int(r.report.get("maxMemory"))
        expected = limit // 4
        self.assertGreaterEqual(got, expected * 0.94, (got, expected))
        self.assertLessEqual(got, expected * 1.02 + (32 << 20), (got, expected))

    def test_vm_thread_stack_size(self):
        # main runs on the launcher's VM thread, whose stack size comes from
        # "-Xss" or, without it, from the VM's default (1 MB on this platform).
        # The interpreter alone keeps the frame size fixed.
        depths = {}
        for name, parameters in [
            ("small", "-Xint -Xss1m"),
            ("big", "-Xint -Xss128m"),
            ("default", "-Xint"),
            ("last wins", "-Xint -Xss128m -Xss1024k"),
        ]:
            r = self.run_with(parameters, actions=["depth"])
            self.assertRan(r)
            depths[name] = int(r.report.get("depth"))
        small = depths["small"]
        self.assertGreater(depths["big"], 20 * small, depths)
        self.assertTrue(0.8 * small <= depths["default"] <= 1.25 * small, depths)
        self.assertTrue(0.8 * small <= depths["last wins"] <= 1.25 * small, depths)

    def test_refused_options_fail_the_creation(self):
        for token, reason in [("-Xbogus", "unknown"), ("-Xmx1q", "invalid arguments")]:
            with self.subTest(token=token):
                r = self.run_with(token)
                self.assertEqual(r.returncode, 255, r)
                self.assertIn("JNI exception: failed to create the Java VM\nReason: %s.\n" % reason,
                              r.err)
                self.assertFalse(r.report.entries, r)


if __name__ == "__main__":
    unittest.main()
