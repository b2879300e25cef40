"""Loads a page in QtWebKit, waits for its script to finish, and prints what
the script left in window.testResult as JSON: one entry per load of the page.

Run with Debian's own interpreter (it has the Qt bindings), under an X
server (xvfb-run -a). Plug-ins come from MOZ_PLUGIN_PATH.

    driver.py PAGE [PAGE...] [--loads N] [--timeout SECONDS] [--size WxH] [--screenshot PNG]

Several pages open at once, side by side in one browser process, each loaded
once: one entry per page, in the order given. A page may carry a query
("page.html?role=second"). With --screenshot, the (first) view is saved as a
PNG when the last load is done.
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
    parser.add_argument("pages", nargs="+")
    parser.add_argument("--loads", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--size", default="400x300")
    parser.add_argument("--screenshot")
    args = parser.parse_args()

    app = QApplication(sys.argv[:1])
    settings = QWebSettings.globalSettings()
    settings.setAttribute(QWebSettings.PluginsEnabled, True)
    settings.setAttribute(QWebSettings.JavascriptEnabled, True)
    width, height = (int(n) for n in args.size.split("x"))
    loads = args.loads if len(args.pages) == 1 else 1
    views = []
    for page in args.pages:
        path, _, query = page.partition("?")
        url = QUrl.fromLocalFile(path)
        if query:
            url.setQuery(query)
        view = QWebView()
        view.resize(width, height)
        view.move(len(views) * width, 0)
        view.show()
        views.append({"view": view, "url": url, "results": [], "waited": 0.0})
    state = {"failed": None}
    poll_ms = 50

    def finished(entry):
        return len(entry["results"]) >= loads

    def poll():
        for index, entry in enumerate(views):
            if finished(entry):
                continue
            frame = entry["view"].page().mainFrame()
            if frame.evaluateJavaScript("window.testDone === true"):
                text = frame.evaluateJavaScript("JSON.stringify(window.testResult)")
                entry["results"].append(json.loads(text) if text else None)
                entry["waited"] = 0.0
                if not finished(entry):
                    frame.evaluateJavaScript("window.testDone = false")
                    entry["view"].reload()
                continue
            entry["waited"] += poll_ms / 1000.0
            if entry["waited"] > args.timeout:
                partial = frame.evaluateJavaScript("JSON.stringify(window.testPartial || null)")
                state["failed"] = "timed out waiting for load %d of page %d; page state: %s" % (
                    len(entry["results"]) + 1, index + 1, partial)
                app.quit()
                return
        if all(finished(entry) for entry in views):
            if args.screenshot and not views[0]["view"].grab().save(args.screenshot, "PNG"):
                state["failed"] = "could not save " + args.screenshot
            app.quit()
            return
        QTimer.singleShot(poll_ms, poll)

    for entry in views:
        entry["view"].load(entry["url"])
    QTimer.singleShot(poll_ms, poll)
    app.exec_()
    if len(views) == 1:
        results = views[0]["results"]
    else:
        results = [entry["results"][0] if entry["results"] else None for entry in views]
    json.dump({"loads": results, "error": state["failed"]}, sys.stdout)
    sys.stdout.write("\n")
    sys.stdout.flush()
    # The plug-in library stays loaded until the process ends.
    return 0 if state["failed"] is None else 1


if __name__ == "__main__":
    sys.exit(main())
