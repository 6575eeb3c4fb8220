#!/usr/bin/python3
"""The upload side's two photo steps written with Pillow, for comparison in the benchmark.

Orientation, then fitting under a byte limit, exactly as the literal ladder describes them.
Prints one JSON object per photo and limit: {"file", "limit", "cpu", "step", "bytes"}.

    pillow_fit.py LIMIT_BYTES [LIMIT_BYTES ...] -- FILE [FILE ...]
"""
import io
import json
import sys
import time

from PIL import Image, ImageOps

QUALITIES = (88, 82, 75, 68, 60)


def orient(data):
    try:
        image = Image.open(io.BytesIO(data))
        orientation = image.getexif().get(274, 1) or 1
        if int(orientation) == 1:
            return data
        upright = ImageOps.exif_transpose(image).convert("RGB")
        out = io.BytesIO()
        upright.save(out, "JPEG", quality=95, optimize=True)
        return out.getvalue()
    except Exception:
        return data


def encode(image, quality):
    out = io.BytesIO()
    image.save(out, "JPEG", quality=quality)
    return out.getvalue()


def fit(data, max_bytes):
    if len(data) <= max_bytes:
        return -1, data
    image = Image.open(io.BytesIO(data))
    image.load()
    if image.mode in ("RGBA", "P"):
        image = image.convert("RGB")
    for step, quality in enumerate(QUALITIES):
        encoded = encode(image, quality)
        if len(encoded) <= max_bytes:
            return step, encoded
    width, height = image.size
    factor = 0.85
    smallest = None
    for step in range(5, 11):
        size = (max(1, int(width * factor)), max(1, int(height * factor)))
        smallest = image.resize(size, Image.LANCZOS)
        encoded = encode(smallest, 75)
        if len(encoded) <= max_bytes:
            return step, encoded
        factor *= 0.85
    return 11, encode(smallest, 60)


def main():
    split = sys.argv.index("--")
    limits = [int(value) for value in sys.argv[1:split]]
    files = sys.argv[split + 1:]
    for limit in limits:
        for name in files:
            with open(name, "rb") as handle:
                data = handle.read()
            start = time.process_time()
            try:
                step, result = fit(orient(data), limit)
                size = len(result)
            except Exception as error:  # a format Pillow cannot read (HEIC without a plugin)
                print(json.dumps({"file": name, "limit": limit, "error": str(error)}), flush=True)
                continue
            cpu = time.process_time() - start
            print(json.dumps({"file": name, "limit": limit, "cpu": cpu, "step": step,
                              "bytes": size}), flush=True)


if __name__ == "__main__":
    main()
