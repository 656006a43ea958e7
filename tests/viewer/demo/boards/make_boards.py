#!/usr/bin/env python3
"""Writes the board files of this folder from the parts of the simulated
boards' generator (tests/sim/boards/make_boards.py); edit this file and run
it again (python3 make_boards.py) rather than editing the JSON."""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "sim", "boards"))
import make_boards as parts  # noqa: E402

# Three QAMS modules named by their sensors, listed as the sensors of tiles
# 2, 5 and 0: a demo tile binds out of list order, a viewer tile by position.
PORTS = [(9, 0x3e), (10, 0x3d), (9, 0x3c)]


def jetson_three_by_sensor():
    media = parts.jetson_media(PORTS, [parts.COLOURS[parts.sensor_position(b, a)] for b, a in PORTS])
    for entity in media["entities"]:
        # The camera of tile 0 damages every third buffer.
        if entity["name"] == "vi-output, qams 9-003c":
            entity["video"]["stream"] = {"corruptEvery": 3}
    return {
        "name": "NVIDIA Jetson with three QAMS modules named by their sensors, out of position order; "
                "the module of sensor position 0 damages every third buffer",
        "kernel": "5.10.192",
        "i2cBuses": parts.jetson_buses(PORTS, product=""),
        "media": [media],
    }


BOARDS = {"jetson-3-by-sensor-corrupt.json": jetson_three_by_sensor()}

if __name__ == "__main__":
    for name, board in BOARDS.items():
        with open(os.path.join(HERE, name), "w") as out:
            json.dump(board, out, indent=1)
