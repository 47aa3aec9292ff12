"""Prints what a test needs to know of an XLSX file as JSON, read with openpyxl (an independent
reader): the sheet names, and of the first sheet every cell with its value, type and style, the
merged ranges, the stored column widths and the default row height."""
import json
import re
import sys
import zipfile

import openpyxl


def raw_alignment(path):
    """The horizontal alignment of every styled cell as the file stores it: openpyxl shows the
    cells of a merged range other than the first without their style."""
    with zipfile.ZipFile(path) as z:
        styles = z.read("xl/styles.xml").decode()
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
    xfs = re.search(r"<cellXfs[^>]*>(.*?)</cellXfs>", styles, re.S).group(1)
    aligns = []
    for xf in re.findall(r"<xf\b.*?(?:/>|</xf>)", xfs, re.S):
        m = re.search(r'<alignment[^>]*horizontal="(\w+)"', xf)
        aligns.append(m.group(1) if m else None)
    return {
r: aligns[int(x)] for r, x in re.findall(r'<c r="([A-Z]+\d+)" s="(\d+)"', sheet)
}

def main(path):
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    cells = {}
    for row in sheet.iter_rows():
        for c in row:
            if c.value is None and not c.has_style:
                continue
            fill = c.fill.fgColor.rgb if c.fill and c.fill.fill_type == "solid" else None
            cells[c.coordinate] = {
                "value": c.value,
                "type": c.data_type,
                "bold": bool(c.font.b),
                "font": c.font.name,
                "size": c.font.sz,
                "fill": fill,
                "horizontal": c.alignment.horizontal,
                "vertical": c.alignment.vertical,
            }
    widths = {}
    for key, dim in sheet.column_dimensions.items():
        if dim.customWidth:
            widths[key] = dim.width
    json.dump({
        "sheets": book.sheetnames,
        "cells": cells,
        "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
        "widths": widths,
        "rowHeight": sheet.sheet_format.defaultRowHeight,
        "maxRow": sheet.max_row,
        "rawHorizontal": raw_alignment(path),
    }, sys.stdout, ensure_ascii=False)


main(sys.argv[1])
