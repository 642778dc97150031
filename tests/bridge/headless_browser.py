"""The headless Chromium the web page tests drive, started the same way for each."""
import os
import time

from selenium import webdriver
from selenium.common.exceptions import NoSuchElementException, TimeoutException
from selenium.webdriver.chrome.service import Service


def _programs_time():
    """Nanoseconds the test's programs (the test process's descendants: the
    bridge, the browser, its driver) spent on or waiting for a processor,
    this script's own waiting left out."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    parents[int(name)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    test, me = os.getppid(), os.getpid()
    total = 0
    for pid in parents:
        p, seen = pid, 0
        while p not in (0, 1, test) and seen < 64:
            p, seen = parents.get(p, 0), seen + 1
        if p != test or pid == me:
            continue
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    ran, waited = f.read().split()[:2]
                    total += int(ran) + int(waited)
        except (OSError, ValueError):
            pass
    return total


class ProgressWait:
    """Waits until a condition holds for as long as something moves: it fails
    only once the test's programs (the browser drawing the page, the bridge
    answering it) have neither run nor waited for a processor, a tenth of
    one over each look, for `still` seconds. A page on a busy machine is
    slow, not broken."""

    def __init__(self, driver, still):
        self.driver = driver
        self.still = still

    def until(self, method, message=""):
        quiet_since = window_start = time.monotonic()
        window_time = _programs_time()
        while True:
            try:
                value = method(self.driver)
                if value:
                    return value
            except NoSuchElementException:
                pass
            time.sleep(0.1)  # between looks, as any waiter polls
            now = time.monotonic()
            if now - window_start >= 0.1:
                spent = _programs_time()
                if (spent - window_time) * 10 >= (now - window_start) * 1e9:
                    quiet_since = now
                window_start, window_time = now, spent
            if now - quiet_since >= self.still:
                raise TimeoutException(message or f"nothing moved for {self.still} s")


def start_chromium(height):
    """A browser 700 pixels wide and `height` high, and a waiter on it that
    gives up once nothing has moved for 30 s."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                f"--window-size=700,{height}", "--no-first-run", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--force-color-profile=srgb"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    return driver, ProgressWait(driver, 30)


def until_holds(wait, what, condition):
    """Waits with `wait` until condition() holds; fails with `what` when it never does."""
    try:
        wait.until(lambda d: condition())
    except Exception:
        raise AssertionError(what)
