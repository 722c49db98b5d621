#!/usr/bin/env python3
"""Makes a demo program directory: sample channels in config.ini and this week's listings.

Usage: make_demo.py PROGRAM_DIR [ARCHIVE_DIR]

Everything is written in code page 936 with CR LF line ends, as the guide reads it. The week is
the one containing today, so a newcomer always sees this week's programmes. ARCHIVE_DIR, when
given, receives download/zizerozi.zip: the same week as an archive, for the local archive server,
and epg/guide.xml.gz: the same week as an XMLTV guide (times in this machine's zone), with two more
channels that config.ini does not list yet.
"""
import datetime
import gzip
import os
import random
import sys
import zipfile
from xml.sax.saxutils import escape, quoteattr

GROUPS = ["央视频道", "卫视频道", "地方频道"]
# (group, display name, listing file name). "cctv-N" channels are found by the file name "N".
CHANNELS = [
    (0, "cctv-1", "1.txt"), (0, "cctv-2", "2.txt"), (0, "cctv-3", "3.txt"), (0, "cctv-5", "5.txt"),
    (0, "cctv-10", "10.txt"),
    (1, "湖南卫视", "湖南卫视.txt"), (1, "浙江卫视", "浙江卫视.txt"), (1, "东方卫视", "东方卫视.txt"),
    (2, "北京台", "北京台.txt"), (2, "广东台", "广东台.txt"),
]
DAY_WORDS = ["星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"]
TITLES = ["朝闻天下", "新闻30分", "今日说法", "焦点访谈", "新闻联播", "天气预报", "电视剧：山河岁月",
          "动画城", "体育新闻", "足球之夜", "纪录片：大河之旁", "综艺大观", "晚间新闻", "经济半小时",
          "百家讲坛", "戏曲天地", "音乐之声", "健康之路", "走近科学", "电影：远方的家", "午夜剧场"]


class GbkZipInfo(zipfile.ZipInfo):
    """An entry whose name is stored in code page 936 without the UTF-8 flag."""
    __slots__ = ()

    def _encodeFilenameFlags(self):
        return self.filename.encode("gbk"), self.flag_bits


def date_text(d):
    return "%02d/%02d/%02d" % (d.year % 100, d.month, d.day)


def listing(channel_index, monday):
    rnd = random.Random(channel_index)
    lines = []
    for day in range(7):
        d = monday + datetime.timedelta(days=day)
        lines.append("%s %s" % (date_text(d), DAY_WORDS[day]))
        minute = 0
        while minute < 24 * 60 - 30:
            lines.append("%02d:%02d %s" % (minute // 60, minute % 60, rnd.choice(TITLES)))
            minute += rnd.choice([30, 45, 60, 90])
        # Closes the day, so that its last programme counts as on air until midnight.
        lines.append("24:00 全天节目结束")
        lines.append("")
    return "\r\n".join(lines) + "\r\n"


# Channels only the XMLTV guide has: `weekpack GUIDE --channels config.ini` adds them.
XMLTV_EXTRA = ["凤凰卫视", "CGTN"]


def programmes(channel_index, monday):
    """(start datetime, title) of the channel's week, the same as listing() writes."""
    rnd = random.Random(channel_index)
    out = []
    for day in range(7):
        d = monday + datetime.timedelta(days=day)
        minute = 0
        while minute < 24 * 60 - 30:
            start = datetime.datetime(d.year, d.month, d.day) + datetime.timedelta(minutes=minute)
            out.append((start, rnd.choice(TITLES)))
            minute += rnd.choice([30, 45, 60, 90])
    return out


def xmltv(monday):
    """The week as an XMLTV guide, on this machine's clock (the offset written with every time)."""
    names = [name for _, name, _ in CHANNELS] + XMLTV_EXTRA
    stamp = lambda t: t.astimezone().strftime("%Y%m%d%H%M%S %z")
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<!DOCTYPE tv SYSTEM "xmltv.dtd">',
             '<tv source-info-name="tarvoss demo" generator-info-name="make_demo.py">']
    for i, name in enumerate(names):
        lines.append('  <channel id="demo%d.tarvoss.example">' % i)
        lines.append('    <display-name lang="zh">%s</display-name>' % escape(name))
        lines.append('  </channel>')
    for i, name in enumerate(names):
        week = programmes(i, monday)
        for k, (start, title) in enumerate(week):
            stop = week[k + 1][0] if k + 1 < len(week) else start + datetime.timedelta(minutes=30)
            lines.append('  <programme start=%s stop=%s channel="demo%d.tarvoss.example">'
                         % (quoteattr(stamp(start)), quoteattr(stamp(stop)), i))
            lines.append('    <title lang="zh">%s</title>' % escape(title))
            lines.append('  </programme>')
    lines.append('</tv>')
    return ("\n".join(lines) + "\n").encode("utf-8")


def config(monday):
    today = datetime.date.today()
    lines = ["[0]", "num=%d" % len(GROUPS)]
    lines += ["%d=%s" % (i, g) for i, g in enumerate(GROUPS)]
    lines += ["[1]", "num=%d" % len(CHANNELS)]
    lines += ["%d=%d,%s" % (i, g, name) for i, (g, name, _) in enumerate(CHANNELS)]
    fav = lambda i: CHANNELS[i][1] + " " * 39 + "," + str(i)
    lines += ["[sc]", "num=2", "0=" + fav(5), "1=" + fav(2)]
    lines += ["[tx]", "num=1", "0=%s,19:30 新闻联播,cctv-1,0" % date_text(today)]
    lines += ["[system]", "sc=0"]
    return "\r\n".join(lines) + "\r\n"


def main():
    program_dir = sys.argv[1]
    archive_dir = sys.argv[2] if len(sys.argv) > 2 else None
    today = datetime.date.today()
    monday = today - datetime.timedelta(days=today.weekday())
    week_start = "%d-%d-%d" % (monday.year, monday.month, monday.day)
    week = os.path.join(program_dir, "kvet", week_start)
    os.makedirs(week, exist_ok=True)
    config_path = os.path.join(program_dir, "config.ini")
    if not os.path.exists(config_path):  # keep what the user did in an earlier demo run
        with open(config_path, "wb") as f:
            f.write(config(monday).encode("gbk"))
    files = {name: listing(i, monday).encode("gbk") for i, (_, _, name) in enumerate(CHANNELS)}
    for name, data in files.items():
        with open(os.path.join(week, name), "wb") as f:
            f.write(data)
    if archive_dir:
        os.makedirs(os.path.join(archive_dir, "download"), exist_ok=True)
        with zipfile.ZipFile(os.path.join(archive_dir, "download", "zizerozi.zip"), "w",
                             zipfile.ZIP_DEFLATED) as z:
            for name, data in files.items():
                # Entry names in code page 936 inside a folder, as the weekly archive has them.
                info = GbkZipInfo(week_start + "/" + name)
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)
        os.makedirs(os.path.join(archive_dir, "epg"), exist_ok=True)
        with gzip.open(os.path.join(archive_dir, "epg", "guide.xml.gz"), "wb") as g:
            g.write(xmltv(monday))
    print(week)


if __name__ == "__main__":
    main()
