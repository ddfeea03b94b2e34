"""A Windows program in a real wine console: a private tmux server (on a
socket of its own, never the user's) gives wine a 200x50 terminal, and the
test reads the screen and types keys.

The pane's shell writes the program's exit status to a file when it ends:
tmux now and then marks a pane dead and never reaps its process, and then
never learns the status itself."""

import os
import shlex
import subprocess
import time

POLL_SECONDS = 0.1
WAIT_SECONDS = 90

CONFIG = ("set -g remain-on-exit on\nset -g default-terminal tmux-256color\n"
          "set -g allow-rename off\nset -g history-limit 5000\n")


class TmuxConsole:
    def __init__(self, folder, session):
        self.session = session
        self.socket = os.path.join(folder, "tmux.sock")
        self.config = os.path.join(folder, "tmux.conf")
        self.status_file = os.path.join(folder, "tmux.exit-status")
        with open(self.config, "w") as f:
            f.write(CONFIG)

    def start(self, program, cwd, env=None):
        """Runs `program` (a list) in the pane, in folder `cwd`, with the
        environment's variables `env` set and NO_COLOR unset."""
        # tmux may size the pane's terminal a moment after its program
        # starts; wine's console reads the size once, and a console that
        # began at 80 columns and was then resized can hang when its
        # program ends. So wine starts only once the size is final.
        wait_for_size = 'n=0; while [ "$(stty size)" != "50 200" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done'
        settings = " ".join(shlex.quote(f"{k}={v}") for k, v in (env or {}).items())
        shell = f"{wait_for_size}; cd {shlex.quote(cwd)} && env -u NO_COLOR TERM=xterm-256color {settings} " \
                f"{shlex.join(program)}; echo $? > {shlex.quote(self.status_file)}"
        self.tmux("new-session", "-d", "-x", "200", "-y", "50", "-s", self.session, "sh", "-c", shell)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", self.config] + list(args), check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=30).stdout.decode("utf-8", "replace")

    def pane(self, fmt):
        """A tmux format (#{pane_title}, ...) of the pane."""
        return self.tmux("display-message", "-p", "-t", self.session, fmt).strip()

    def screen(self, escapes=False):
        """The pane's text from the top of its history, with its colour
        escapes if `escapes`."""
        return self.tmux("capture-pane", "-p", "-J", "-S", "-", "-t", self.session, *(["-e"] if escapes else []))

    def ended(self):
        # The terminal closed (all output is on the screen) and the status
        # is written.
        return os.path.exists(self.status_file) and self.pane("#{pane_dead}") == "1"

    def wait_for(self, what, condition, while_running=True):
        """Waits for `condition`; fails if it does not hold in time, or if the
        program ends before it holds and `while_running`."""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if condition():
                return
            if while_running and self.ended() and not condition():
                raise AssertionError(f"the program ended before {what}:\n{self.screen()}")
            time.sleep(POLL_SECONDS)
        raise AssertionError(f"timed out waiting for {what}:\n{self.screen()}")

    def exit_status(self):
        """The program's exit status, once it has ended."""
        self.wait_for("the end of the program", self.ended, while_running=False)
        with open(self.status_file, encoding="ascii") as f:
            return f.read().strip()

    def press_until_the_end(self, key):
        """Sends `key` until the program ends. A key wait drops keys that
        arrive before its input flush, and on a loaded machine wine may take
        a while to get there, so a single press can be lost."""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            self.tmux("send-keys", "-t", self.session, key)
            resend = time.monotonic() + 5
            while time.monotonic() < resend:
                if self.ended():
                    return
                time.sleep(POLL_SECONDS)
        raise AssertionError(f"the program did not end on {key}:\n{self.screen()}")
