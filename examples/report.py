"""Prints the main job's report from the driver's JSON (standard input or a
file): whether the sensor was connected, the frames, users and map sizes the
test page saw. Exit code 1 when the page saw no connected sensor or no frame."""
import json
import sys


def main():
    source = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    try:
        run = json.load(source)
    except ValueError:
        print("no report from the page run")
        return 1
    if run.get("error"):
        print("page run failed: %s" % run["error"])
        return 1
    seen = run["loads"][0]
    maps = seen["maps"]
    print("sensor connected:   %s" % ("yes" if seen["connected"] else "no"))
    print("frames received:    %d (%d in the last second)" % (seen["frames"], seen["framesPerSecond"]))
    print("users:              %d (%d joints drawn)" % (seen["users"], seen["joints"]))
    print("hands:              %d" % seen.get("hands", 0))
    print("map sizes (base64): depth %d, colour %d, labels %d characters" % (maps["depth"], maps["image"], maps["label"]))
    return 0 if seen["connected"] and seen["frames"] > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
