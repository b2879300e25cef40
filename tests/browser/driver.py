"""Loads a page in QtWebKit, waits for its script to finish, and prints what
the script left in window.testResult as JSON: one entry per load of the page.

Run with Debian's own interpreter (it has the Qt bindings), under an X
server (xvfb-run -a). Plug-ins come from MOZ_PLUGIN_PATH.

    driver.py PAGE [--loads N] [--timeout SECONDS] [--size WxH] [--screenshot PNG]

With --screenshot, the view is saved as a PNG when the last load is done.
"""
import argparse
import json
import sys

from PyQt5.QtCore import QTimer, QUrl
from PyQt5.QtWidgets import QApplication
from PyQt5.QtWebKit import QWebSettings
from PyQt5.QtWebKitWidgets import QWebView


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("--loads", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--size", default="400x300")
    parser.add_argument("--screenshot")
    parser.add_argument("--query", help="query text for the page's URL, without the '?'")
    args = parser.parse_args()

    app = QApplication(sys.argv[:1])
    settings = QWebSettings.globalSettings()
    settings.setAttribute(QWebSettings.PluginsEnabled, True)
    settings.setAttribute(QWebSettings.JavascriptEnabled, True)
    view = QWebView()
    width, height = (int(n) for n in args.size.split("x"))
    view.resize(width, height)
    view.show()
    url = QUrl.fromLocalFile(args.page)
    if args.query:
        url.setQuery(args.query)
    results = []
    state = {"waited": 0.0, "failed": None}
    poll_ms = 50

    def frame():
        return view.page().mainFrame()

    def poll():
        done = frame().evaluateJavaScript("window.testDone === true")
        if done:
            text = frame().evaluateJavaScript("JSON.stringify(window.testResult)")
            results.append(json.loads(text) if text else None)
            if len(results) >= args.loads:
                if args.screenshot and not view.grab().save(args.screenshot, "PNG"):
                    state["failed"] = "could not save " + args.screenshot
                app.quit()
                return
            state["waited"] = 0.0
            frame().evaluateJavaScript("window.testDone = false")
            view.reload()
        else:
            state["waited"] += poll_ms / 1000.0
            if state["waited"] > args.timeout:
                partial = frame().evaluateJavaScript("JSON.stringify(window.testPartial || null)")
                state["failed"] = "timed out waiting for load %d; page state: %s" % (len(results) + 1, partial)
                app.quit()
                return
        QTimer.singleShot(poll_ms, poll)

    view.load(url)
    QTimer.singleShot(poll_ms, poll)
    app.exec_()
    json.dump({"loads": results, "error": state["failed"]}, sys.stdout)
    sys.stdout.write("\n")
    sys.stdout.flush()
    # The plug-in library stays loaded until the process ends.
    return 0 if state["failed"] is None else 1


if __name__ == "__main__":
    sys.exit(main())
