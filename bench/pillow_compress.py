#!/usr/bin/python3
"""The compression run written with Pillow, for comparison with `lumora-upload compress`.

Every image below SOURCE becomes a JPEG below TARGET, as the compression run makes it: decoded,
converted to RGB when it has alpha or a palette, encoded at quality 88, then fitted under the
limit by the same ladder (pillow_fit.py). One process, one photo at a time; photos Pillow
cannot read are skipped.

    pillow_compress.py LIMIT_BYTES SOURCE TARGET
"""
import io
import os
import sys

from PIL import Image

from pillow_fit import fit

EXTENSIONS = {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".tif", ".tiff", ".webp", ".heic"}


def normalize(data):
    image = Image.open(io.BytesIO(data))
    image.load()
    if image.mode in ("RGBA", "P"):
        image = image.convert("RGB")
    out = io.BytesIO()
    image.save(out, "JPEG", quality=88)
    return out.getvalue()


def photos_below(root):
    for folder, _, names in sorted(os.walk(root)):
        for name in sorted(names):
            if os.path.splitext(name)[1].lower() in EXTENSIONS:
                yield os.path.join(folder, name)


def main():
    limit, source, target = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    for path in photos_below(source):
        with open(path, "rb") as handle:
            data = handle.read()
        try:
            try:
                _, result = fit(normalize(data), limit)
            except Exception:
                _, result = fit(data, limit)
        except Exception as error:
            print("Skipped", os.path.basename(path) + ":", error)
            continue
        output = os.path.splitext(os.path.join(target, os.path.relpath(path, source)))[0] + ".jpg"
        os.makedirs(os.path.dirname(output), exist_ok=True)
        with open(output, "wb") as handle:
            handle.write(result)


if __name__ == "__main__":
    main()
