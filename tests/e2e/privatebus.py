"""A D-Bus daemon of the test's own, standing in for the user's session bus (or the system bus):
anyone on it may own any name and send anything, so a test can play the screen saver."""
import os
import subprocess
import tempfile

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class PrivateBus:
    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="hv-bus-")
        config = os.path.join(self._dir.name, "bus.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(socket=os.path.join(self._dir.name, "socket")))
        self._daemon = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self._daemon.stdout.readline().strip()
        if not self.address:
            raise AssertionError("dbus-daemon did not start")

    def close(self):
        self._daemon.terminate()
        self._daemon.wait()
        self._daemon.stdout.close()
        self._dir.cleanup()

    def screen_saver_on(self):
        """What a desktop's screen saver says when it comes on (and the screen locks)."""
        subprocess.run(["dbus-send", "--bus=" + self.address, "--type=signal", "/org/freedesktop/ScreenSaver",
                        "org.freedesktop.ScreenSaver.ActiveChanged", "boolean:true"], check=True,
                       capture_output=True, timeout=60)
