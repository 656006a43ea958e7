#!/usr/bin/env python3
"""Writes the board files of this folder. The boards repeat the same module
and camera descriptions many times (eight QAMS modules on a Jetson board),
so they are made here from one description of each part; edit this file and
run it again (python3 make_boards.py) rather than editing the JSON."""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def fuse_for(n):
    """Sensor fuse id of module n, 16 bytes as hex text."""
    return "%02X2233445566778899AABBCCDDEEF0%02X" % (0x10 + n, n)


def header_v3(product, n):
    """Boot-data header, version 3 (devices/BootData.h describes the keys)."""
    return {"version": 3, "content_offset": 125, "color_type": "C", "package": "B", "fuse_id": fuse_for(n),
            "product_name": product, "lens_id": "LN-2.8", "fw_major": 1, "fw_minor": 4,
            "vendor_fw_version": 0x0102, "custom_number": 1, "build_date": [24, 11, 1, 12, 30, 0],
            "mipi_data_rate": 1500, "content_length": 0, "content_checksum": 0}


def header_v2(product):
    return {"version": 2, "content_offset": 144, "product_name": product, "product_version": 3,
            "head_info": "AP1302 boot data", "lens_version": 1, "content_version": 7,
            "content_checksum": 0x12345678, "content_length": 0, "pll_length": 0}


def qams_module(address, product, n):
    """A QAMS module: its register file, header and boot loader (devices/Qams.h)."""
    return {"address": address, "type": "qams", "firmware_version": "01.04.00.%02d" % n,
            "header": header_v3(product, n)}


def ap1302_eeprom(address, product):
    return {"address": address, "type": "eeprom", "header": header_v2(product)}


COLOURS = [
    [220, 40, 40], [40, 200, 40], [40, 40, 220], [220, 200, 40],
    [200, 40, 200], [40, 200, 200], [240, 140, 20], [140, 140, 140],
]

UYVY_MBUS = "0x200f"  # MEDIA_BUS_FMT_UYVY8_1X16


def qams_sensor_controls():
    # Driver-private controls of the QAMS sensor driver on a MIPI board.
    return [
        {"id": "exposure_auto", "type": "menu", "menu": ["Manual", "Auto", "Auto Gain"], "value": 1, "default": 1},
        {"id": "exposure", "min": 1, "max": 1000000, "default": 33000},
        {"id": "gain", "min": 1, "max": 64, "default": 1},
        {"id": "0x00982901", "name": "Max FPS", "min": 1, "max": 120, "default": 30},
        {"id": "0x00982902", "name": "Denoise", "min": 0, "max": 65535, "default": 8192},
        {"id": "auto_white_balance", "value": 1, "default": 1},
        {"id": "white_balance_temperature", "min": 2300, "max": 15000, "default": 5000},
        {"id": "brightness", "min": 0, "max": 65535, "default": 4096},
        {"id": "gamma", "min": 0, "max": 65535, "default": 9011},
        {"id": "saturation", "min": 0, "max": 65535, "default": 4096},
        {"id": "contrast", "min": 0, "max": 65535, "default": 20480},
        {"id": "sharpness", "min": 0, "max": 65535, "default": 8192},
        {"id": "zoom_absolute", "min": 256, "max": 2048, "default": 256},
        {"id": "pan_absolute", "min": 0, "max": 256, "default": 128},
        {"id": "tilt_absolute", "min": 0, "max": 256, "default": 128},
        {"id": "hflip"},
        {"id": "vflip"},
        {"id": "0x0098091f", "name": "Color Effects", "min": 0, "max": 4},
        {"id": "power_line_frequency", "value": 3, "default": 3},
        {"id": "backlight_compensation", "min": 0, "max": 65535, "default": 3840},
        {"id": "0x0098092c", "name": "BSL Mode", "min": 0, "max": 1},
    ]


def ap1302_sensor_controls():
    # The AP1302 driver offers the same controls, but its gain carries the
    # ISP's gain register word: the factor in the high byte (1x is 0x0100).
    controls = [dict(c) for c in qams_sensor_controls() if c["id"] != "0x0098092c"]
    for c in controls:
        if c["id"] == "gain":
            c.update({"min": 0x0100, "max": 0x4000, "default": 0x0100})
    return controls


def qams_mbus():
    return [{"code": UYVY_MBUS, "sizes": [
        {"width": 1920, "height": 1200, "intervals": ["1/60", "1/30"]},
        {"width": 1920, "height": 1080, "intervals": ["1/60", "1/30"]},
        {"width": 1280, "height": 720, "intervals": ["1/120", "1/60"]},
    ]}]


def uyvy_formats():
    return [{"fourcc": "UYVY", "sizes": [
        {"width": 1920, "height": 1200, "intervals": ["1/60", "1/30"]},
        {"width": 1280, "height": 720, "intervals": ["1/120", "1/60"]},
    ]}]


def jetson_media(ports, colours=None):
    """NVIDIA Jetson capture graph: sensor -> nvcsi -> vi-output per port;
    colours: one per port (default: by port number)."""
    entities, links = [], []
    for i, (bus, addr) in enumerate(ports):
        sensor = "qams %d-%04x" % (bus, addr)
        csi = "nvcsi--%d" % (i + 1)
        vi = "vi-output, " + sensor
        entities.append({"name": sensor, "function": "sensor", "pads": ["source"],
                         "subdev": {"i2c": {"bus": bus, "address": "0x%02x" % addr, "driver": "qams"},
                                    "controls": qams_sensor_controls(), "mbus": qams_mbus()}})
        entities.append({"name": csi, "function": "bridge", "pads": ["sink", "source"],
                         "subdev": {"platformDevice": "bus@0/13e40000.host1x/15a00000.nvcsi"}})
        entities.append({"name": vi, "function": "io", "pads": ["sink"],
                         "video": {"driver": "tegra-video", "card": vi,
                                   "busInfo": "platform:tegra-capture-vi:%d" % i,
                                   "formats": uyvy_formats(),
                                   "colour": colours[i] if colours else COLOURS[i % 8]}})
        links.append({"source": sensor, "sourcePad": 0, "sink": csi, "sinkPad": 0, "flags": ["enabled"]})
        links.append({"source": csi, "sourcePad": 1, "sink": vi, "sinkPad": 0, "flags": ["enabled", "immutable"]})
    return {"driver": "tegra-camrtc-ca", "model": "NVIDIA Tegra Video Input Device",
            "busInfo": "platform:tegra-capture-vi", "hwRevision": 3, "entities": entities, "links": links}


def jetson_buses(ports, product="QAMS-AR0234"):
    buses = {}
    for i, (bus, addr) in enumerate(ports):
        buses.setdefault(bus, []).append(qams_module("0x%02x" % addr, product, i))
    return [{"bus": bus, "name": "i2c-2-mux (chan_id %d)" % (bus - 9),
             "folder": "/sys/devices/platform/bus@0/3180000.i2c/i2c-2/i2c-%d" % bus,
             "nakErrno": "EREMOTEIO", "devices": devices}
            for bus, devices in sorted(buses.items())]


def uvc_controls():
    return [
        {"id": "brightness", "min": -64, "max": 64, "default": 0},
        {"id": "contrast", "min": 0, "max": 95, "default": 32},
        {"id": "saturation", "min": 0, "max": 100, "default": 60},
        {"id": "hue", "min": -2000, "max": 2000, "step": 100, "default": 0},
        {"id": "auto_white_balance", "value": 1, "default": 1},
        {"id": "gamma", "min": 100, "max": 300, "default": 100},
        {"id": "gain", "min": 0, "max": 100, "default": 0},
        {"id": "power_line_frequency", "menu": ["Disabled", "50 Hz", "60 Hz"], "value": 1, "default": 1},
        {"id": "white_balance_temperature", "min": 2800, "max": 6500, "default": 4600},
        {"id": "sharpness", "min": 0, "max": 7, "default": 2},
        {"id": "backlight_compensation", "min": 0, "max": 2, "default": 1},
        {"id": "exposure_auto", "skip": [0, 2], "value": 3, "default": 3},
        {"id": "exposure_absolute", "min": 1, "max": 5000, "default": 157},
        {"id": "pan_absolute", "min": -36000, "max": 36000, "step": 3600, "default": 0},
        {"id": "tilt_absolute", "min": -36000, "max": 36000, "step": 3600, "default": 0},
        {"id": "zoom_absolute", "min": 100, "max": 500, "default": 100},
        {"id": "focus_absolute", "min": 0, "max": 1023, "default": 0, "flags": ["disabled"]},
    ]


def usb_ap1302(port="1", serial="AP1302-000123", colour=(250, 250, 250), speed=5000):
    return {
        "card": "Optavo AP1302 USB Camera",
        "colour": list(colour),
        "usb": {"host": "0000:00:14.0", "port": port, "vendorId": "0x04b4", "productId": "0x00c3",
                "bcdDevice": "0x0001", "manufacturer": "Optavo", "product": "Optavo AP1302 USB Camera",
                "serial": serial, "speed": speed},
        "formats": [
            {"fourcc": "MJPG", "sizes": [
                {"width": 1920, "height": 1080, "intervals": ["1/30", "1/15"]},
                {"width": 1280, "height": 720, "intervals": ["1/60", "1/30"]},
                {"width": 640, "height": 480, "intervals": ["1/30"]}]},
            {"fourcc": "YUYV", "sizes": [
                {"width": 1920, "height": 1080, "intervals": ["1/5"]},
                {"width": 640, "height": 480, "intervals": ["1/30", "1001/30000"]}]},
        ],
        "controls": uvc_controls(),
        "xu": {"type": "ap1302-usb", "firmware_version": "23.03.03.08",
               "unique_id": "0102030405060708090A0B0C0D0E0F10"},
        "i2c": [{"address": "0x3c", "type": "ap1302"},
                ap1302_eeprom("0x54", "OPTAVO-AP1302-AR1335"),
                {"address": "0x55", "type": "eeprom"}],
    }


def usb_qams(port="2", serial="JMS0000456", colour=(30, 120, 250), speed=5000):
    return {
        "card": "Optavo JMS-AR0234 USB Camera",
        "colour": list(colour),
        "usb": {"host": "0000:00:14.0", "port": port, "vendorId": "0x04b4", "productId": "0x00c5",
                "bcdDevice": "0x0002", "manufacturer": "Optavo", "product": "Optavo JMS-AR0234 USB Camera",
                "serial": serial, "speed": speed},
        "formats": [
            {"fourcc": "UYVY", "sizes": [
                {"width": 1920, "height": 1200, "intervals": ["1/30"]},
                {"width": 1280, "height": 720, "intervals": ["1/60", "1/30"]}]},
            {"fourcc": "MJPG", "sizes": [
                {"width": 1920, "height": 1200, "intervals": ["1/60", "1/30"]}]},
            {"fourcc": "H264", "sizes": [
                {"width": 1280, "height": 720, "intervals": ["1/30"]}]},
        ],
        "controls": uvc_controls(),
        "xu": {"type": "qams-usb", "firmware_version": "24.01.00.01",
               "unique_id": "A1A2A3A4A5A6A7A8A9AAABACADAEAFB0"},
        "i2c": [qams_module("0x48", "QAMS-AR0234", 9)],
    }


# Drawn as rich text this would be a short red word.
MARKUP_NAME = "<font color=red>RED</font> Cam"

JETSON_PORTS = [(9, 0x3c), (9, 0x3d), (9, 0x3e), (9, 0x3f), (10, 0x3c), (10, 0x3d), (10, 0x3e), (10, 0x3f)]

# The same eight sensors registered in another order than their positions,
# so that video node n is not the camera of position n.
SHUFFLED_PORTS = [(10, 0x3e), (9, 0x3d), (10, 0x3c), (9, 0x3f), (9, 0x3c), (10, 0x3f), (9, 0x3e), (10, 0x3d)]


def sensor_position(bus, addr):
    """Position 0-7 of a sensor on the Jetson's two buses: 0-3 on bus 9, 4-7 on bus 10."""
    return (bus - 9) * 4 + (addr - 0x3c)

BOARDS = {
    "usb-ap1302.json": {
        "name": "One USB camera with an AP1302 ISP",
        "kernel": "6.1.0",
        "usbCameras": [usb_ap1302()],
    },
    "usb-qams.json": {
        "name": "One USB camera with a QAMS module",
        "kernel": "6.1.0",
        "usbCameras": [usb_qams(port="1")],
    },
    "usb-jlk.json": {
        "name": "One JLK USB camera: a QAMS module behind a card named JLK",
        "kernel": "6.1.0",
        "usbCameras": [dict(usb_qams(port="1", serial="JLK0000789"), card="Optavo JLK-AR0234 USB Camera",
                            usb=dict(usb_qams(port="1", serial="JLK0000789")["usb"],
                                     product="Optavo JLK-AR0234 USB Camera"))],
    },
    "usb-update.json": {
        "name": "One USB camera with an AP1302 ISP and the USB controller inside it, in its boot ROM",
        "kernel": "6.1.0",
        "usbCameras": [usb_ap1302()],
        "usb_controller": {"mode": "boot", "camera": "/dev/video0"},
    },
    "jetson-8-qams.json": {
        "name": "NVIDIA Jetson with eight QAMS modules on I2C buses 9 and 10 (ports 0-7)",
        "kernel": "5.10.192",
        "i2cBuses": jetson_buses(JETSON_PORTS),
        "media": [jetson_media(JETSON_PORTS)],
    },
    "jetson-8-by-sensor.json": {
        "name": "NVIDIA Jetson with eight QAMS modules whose headers carry no product name, so that each "
                "camera is named by its sensor (\"qams 9-003c\"), registered out of position order; each "
                "position streams its own colour",
        "kernel": "5.10.192",
        "i2cBuses": jetson_buses(SHUFFLED_PORTS, product=""),
        "media": [jetson_media(SHUFFLED_PORTS, [COLOURS[sensor_position(b, a)] for b, a in SHUFFLED_PORTS])],
    },
    "imx8mm.json": {
        "name": "i.MX8MM board with one QAMS module on the CSI bridge",
        "kernel": "5.15.71",
        "i2cBuses": [{"bus": 2, "name": "30a40000.i2c", "folder": "/sys/devices/platform/soc@0/30800000.bus/30a40000.i2c/i2c-2",
                      "nakErrno": "ENXIO", "devices": [qams_module("0x3c", "QAMS-AR0234", 0)]}],
        "videoNodes": [{"driver": "mx6s-csi", "card": "i.MX6S_CSI", "busInfo": "platform:32e20000.csi1_bridge",
                        "caps": ["video-capture", "streaming", "readwrite"],
                        "formats": uyvy_formats(), "colour": COLOURS[0]}],
        "subdevs": [
            {"name": "qams 2-003c", "i2c": {"bus": 2, "address": "0x3c", "driver": "qams"},
             "controls": qams_sensor_controls(), "mbus": qams_mbus()},
            {"name": "mxc-mipi-csi2.0", "platformDevice": "soc@0/32e30000.mipi_csi"},
        ],
    },
    "ipu6.json": {
        "name": "Intel Alder Lake board (IPU6) with two QAMS modules and the camera XML",
        "kernel": "6.1.0",
        "i2cBuses": [
            {"bus": 1, "name": "Synopsys DesignWare I2C adapter", "folder": "/sys/devices/pci0000:00/0000:00:15.1/i2c_designware.1/i2c-1",
             "nakErrno": "EREMOTEIO", "devices": [qams_module("0x3c", "QAMS-AR0234", 0)]},
            {"bus": 2, "name": "Synopsys DesignWare I2C adapter", "folder": "/sys/devices/pci0000:00/0000:00:15.2/i2c_designware.2/i2c-2",
             "nakErrno": "EREMOTEIO", "devices": [qams_module("0x3c", "QAMS-AR0234", 1)]},
        ],
        "media": [{
            "driver": "intel-ipu6-isys", "model": "ipu6", "busInfo": "pci:0000:00:05.0", "hwRevision": 0,
            "entities": [e for i, bus in enumerate([1, 2]) for e in [
                {"name": "qams %d-003c" % bus, "function": "sensor", "pads": ["source"],
                 "subdev": {"i2c": {"bus": bus, "address": "0x3c", "driver": "qams"},
                            "controls": qams_sensor_controls(), "mbus": qams_mbus()}},
                {"name": "Intel IPU6 CSI-2 %d" % i, "function": "bridge", "pads": ["sink", "source"],
                 "subdev": {"platformDevice": "intel-ipu6-isys"}},
                {"name": "Intel IPU6 CSI-2 %d capture 0" % i, "function": "io", "pads": ["sink"],
                 "video": {"driver": "isys", "card": "ipu6", "busInfo": "PCI:pci:intel-ipu6-isys",
                           "caps": ["video-capture", "streaming", "io-mc"],
                           "formats": uyvy_formats(), "colour": COLOURS[i]}},
            ]],
            "links": [l for i, bus in enumerate([1, 2]) for l in [
                {"source": "qams %d-003c" % bus, "sink": "Intel IPU6 CSI-2 %d" % i, "flags": ["enabled"]},
                {"source": "Intel IPU6 CSI-2 %d" % i, "sourcePad": 1, "sink": "Intel IPU6 CSI-2 %d capture 0" % i,
                 "flags": ["enabled"]},
            ]],
        }],
        "files": {"/etc/camera/ipu_adl/sensors/qams.xml": [
            '<?xml version="1.0" encoding="UTF-8" ?>',
            "<CameraSettings>",
        ] + [line for i, bus in enumerate([1, 2]) for line in [
            '    <Sensor name="qams-ar0234-%d" description="QAMS AR0234 on I2C bus %d">' % (bus, bus),
            '        <MediaCtlConfig id="0" ConfigMode="AUTO" outputWidth="1920" outputHeight="1200" format="V4L2_PIX_FMT_UYVY">',
            '            <format name="qams %d-003c" pad="0" width="1920" height="1200" format="V4L2_MBUS_FMT_UYVY8_1X16"/>' % bus,
            '            <link srcName="qams %d-003c" srcPad="0" sinkName="Intel IPU6 CSI-2 %d" sinkPad="0" enable="true"/>' % (bus, i),
            '            <videonode type="VIDEO_GENERIC" name="qams %d-003c"/>' % bus,
            "        </MediaCtlConfig>",
            "    </Sensor>",
        ]] + ["</CameraSettings>"]},
    },
    "ti-ap1302.json": {
        "name": "TI J721E board with one AP1302 (QAMI) module on I2C bus 20",
        "kernel": "6.1.46",
        "i2cBuses": [{"bus": 20, "name": "i2c-4-mux (chan_id 0)",
                      "folder": "/sys/devices/platform/bus@100000/2040000.i2c/i2c-4/i2c-20",
                      "nakErrno": "ENXIO", "devices": [
                          {"address": "0x3c", "type": "ap1302"},
                          {"address": "0x50", "type": "eeprom",
                           "header": dict(header_v3("QAMI-AP1302-AR0830", 7))},
                          {"address": "0x51", "type": "eeprom"}]}],
        "media": [{
            "driver": "j721e-csi2rx", "model": "TI-CSI2RX", "busInfo": "platform:30102000.ticsi2rx",
            "entities": [
                {"name": "qami-ap1302 20-003c", "function": "sensor", "pads": ["source"],
                 "subdev": {"i2c": {"bus": 20, "address": "0x3c", "driver": "qami-ap1302"},
                            "controls": ap1302_sensor_controls() + [
                                {"id": "0x0098092c", "name": "Header Address", "min": 0, "max": 127,
                                 "value": 0x50, "default": 0x50, "flags": ["read-only"]}],
                            "mbus": qams_mbus()}},
                {"name": "cdns_csi2rx.4504000.csi-bridge", "function": "bridge", "pads": ["sink", "source"],
                 "subdev": {"platformDevice": "bus@100000/4504000.csi-bridge"}},
                {"name": "30102000.ticsi2rx", "function": "bridge", "pads": ["sink", "source"],
                 "subdev": {"platformDevice": "bus@100000/30102000.ticsi2rx"}},
                {"name": "30102000.ticsi2rx context 0", "function": "io", "pads": ["sink"],
                 "video": {"driver": "j721e-csi2rx", "card": "TI-CSI2RX", "busInfo": "platform:30102000.ticsi2rx",
                           "formats": uyvy_formats(), "colour": COLOURS[3]}},
            ],
            "links": [
                {"source": "qami-ap1302 20-003c", "sink": "cdns_csi2rx.4504000.csi-bridge", "flags": ["enabled"]},
                {"source": "cdns_csi2rx.4504000.csi-bridge", "sourcePad": 1, "sink": "30102000.ticsi2rx",
                 "flags": ["enabled", "immutable"]},
                {"source": "30102000.ticsi2rx", "sourcePad": 1, "sink": "30102000.ticsi2rx context 0",
                 "flags": ["enabled", "immutable"]},
            ],
        }],
    },
    "usb-8-bench.json": {
        "name": "Eight AP1302 USB cameras with 1920 x 1080 at 30 fps in MJPG and YUYV (the viewer benchmark)",
        "kernel": "6.1.0",
        "usbCameras": [
            dict(usb_ap1302(port=str(n + 1), serial="AP1302-BENCH%d" % n, colour=COLOURS[n]),
                 formats=[{"fourcc": fourcc, "sizes": [{"width": 1920, "height": 1080, "intervals": ["1/30"]}]}
                          for fourcc in ("MJPG", "YUYV")])
            for n in range(8)],
    },
    "usb-markup.json": {
        "name": "One USB camera whose name holds markup",
        "kernel": "6.1.0",
        "usbCameras": [dict(usb_ap1302(), card=MARKUP_NAME, usb=dict(usb_ap1302()["usb"], product=MARKUP_NAME))],
    },
    "mixed.json": {
        "name": "Jetson with two QAMS modules and two USB cameras (AP1302 and QAMS)",
        "kernel": "5.10.192",
        "i2cBuses": jetson_buses(JETSON_PORTS[:2]),
        "media": [jetson_media(JETSON_PORTS[:2])],
        "usbCameras": [
            dict(usb_ap1302(port="1"), usb=dict(usb_ap1302()["usb"], host="3610000.usb",
                                                hostPath="/sys/devices/platform/bus@0/3610000.usb")),
            dict(usb_qams(port="2"), usb=dict(usb_qams()["usb"], host="3610000.usb", port="2",
                                              hostPath="/sys/devices/platform/bus@0/3610000.usb")),
        ],
    },
}

if __name__ == "__main__":
    for name, board in BOARDS.items():
        with open(os.path.join(HERE, name), "w") as out:
            json.dump(board, out, indent=1)
            out.write("\n")
