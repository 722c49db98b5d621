/*
 * Answers a lone help or version option by printing its text to standard output and returning an
 * exit code; for other arguments it prints nothing and returns nothing.
 */
#include "data/command_line.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>

#ifndef TARVOSS_VERSION
#define TARVOSS_VERSION "unknown"
#endif

std::optional<int> HandleInfoOption(int argc, char** argv) {
    // With two or more arguments even --help is left alone.
    if (argc != 2)
        return std::nullopt;
    const char* arg = argv[1];
    QString text;
    if (!std::strcmp(arg, "--version") || !std::strcmp(arg, "-V")) {
        text = QStringLiteral("tarvoss " TARVOSS_VERSION "\n");
    } else if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
        text = QStringLiteral(
            "用法：tarvoss [--help | --version]\n"
            "\n"
            "Tarvoss 电视节目表：本周电视节目、收藏频道与节目提醒。\n"
            "不带参数时打开节目表窗口；节目表已在运行时，显示它的窗口。\n"
            "\n"
            "  -h, --help     显示本帮助并退出\n"
            "  -V, --version  显示版本并退出\n"
            "\n"
            "设置保存在程序目录的 config.ini 中（安装后为 ~/.local/share/tarvoss/）。\n"
            "在窗口中按 Ctrl+, 或右击状态栏打开“设置”，填写节目表地址。\n");
    } else {
        return std::nullopt;
    }
    const QByteArray bytes = text.toUtf8();
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    // Buffered output may fail only when flushed, on a full disk for instance, so both results
    // decide between 0 and 1.
    return std::fflush(stdout) == 0 && written ? 0 : 1;
}
