// The updater against its peers, on the archives of bench_gen:
//   bench_updater all DATA REPS      ExtractArchive vs unzip -o -j -q; DownloadFile vs curl -o, each of
//                                    ours timed as its whole process, spawn to exit, as the peer is
//   bench_updater extract ZIP DIR    one extraction (a child run): prints its time and peak memory
//   bench_updater download URL FILE  one download (a child run): the same
// Each of ours runs in a fresh process, so its peak memory is that of the one operation; the
// archive server is a small thread of the parent that sends the file from the page cache.

#include "bench_util.h"

#include "download/download.h"
#include "weekfetch/modUnZip.h"

#include <QCoreApplication>
#include <QDir>

#include <zip.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Serves GET <path> from `root`, one connection at a time, HTTP/1.0 style (closed after each).
class ArchiveServer {
public:
    explicit ArchiveServer(std::string root) : m_root(std::move(root)) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_fd, 16);
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    int Port() const { return m_port; }

private:
    void Serve() {
        for (;;) {
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string request;
            char buf[4096];
            ssize_t n;
            while (request.find("\r\n\r\n") == std::string::npos && (n = read(c, buf, sizeof buf)) > 0)
                request.append(buf, static_cast<size_t>(n));
            const size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
            const std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
            if (path == "/endless") {
                ServeEndless(c);
                continue;
            }
            const int f = path.find("..") == std::string::npos ? open((m_root + path).c_str(), O_RDONLY) : -1;
            struct stat st {};
            if (f < 0 || fstat(f, &st) != 0) {
                const char* notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                (void)!write(c, notFound, strlen(notFound));
            } else {
                const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                                         std::to_string(st.st_size) + "\r\nConnection: close\r\n\r\n";
                (void)!write(c, head.data(), head.size());
                off_t off = 0;
                while (off < st.st_size && sendfile(c, f, &off, static_cast<size_t>(st.st_size - off)) > 0) {
                }
            }
            if (f >= 0)
                close(f);
            shutdown(c, SHUT_WR);
            while (read(c, buf, sizeof buf) > 0) {
            }
            close(c);
        }
    }

    // 3 GiB as fast as the peer takes it, with no Content-Length: only the updater's own cap ends it.
    static void ServeEndless(int c) {
        const char* head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n";
        (void)!write(c, head, strlen(head));
        static const std::vector<char> chunk(1 << 20, 'z');
        for (int i = 0; i < 3 * 1024 && write(c, chunk.data(), chunk.size()) > 0; ++i) {
        }
        close(c);
    }

    std::string m_root;
    int m_fd = -1;
    int m_port = 0;
};

int ChildExtract(const QString& zip, const QString& dir) {
    const double t = bench::NowMs();
    int rc = -1;
    try {
        rc = weekfetch::ExtractArchive(zip, dir);
    } catch (const std::exception&) {
    }
    std::printf("%.3f %d %ld\n", bench::NowMs() - t, rc, bench::MaxRssKb());
    return 0;
}

int ChildDownload(const QString& url, const QString& file) {
    const double t = bench::NowMs();
    const bool ok = weekfetch::DownloadFile(url, file);
    std::printf("%.3f %d %ld\n", bench::NowMs() - t, ok ? 0 : 1, bench::MaxRssKb());
    return 0;
}

struct Child {
    double ms = 0;
    int rc = -1;
    long kb = 0;
};

// Runs a child; `c.ms` is then the child process's whole time, spawn to exit, as the peer's is
// timed (the in-process time it prints goes to `inProcess`).
bool RunChild(const std::vector<std::string>& argv, Child& c, double* inProcess = nullptr) {
    const auto r = bench::Run(argv, {}, true);
    const bool ok = r.status == 0 && std::sscanf(r.out.c_str(), "%lf %d %ld", &c.ms, &c.rc, &c.kb) == 3 && c.rc == 0;
    if (inProcess)
        *inProcess = c.ms;
    c.ms = r.ms;
    return ok;
}

int All(const char* self, const std::string& data, int reps) {
    const std::string week = data + "/week.zip";
    const std::string ours = data + "/x-ours", peer = data + "/x-peer";

    std::vector<double> extractOurs, extractPeer, extractIn;
    long extractRss = 0;
    bool failed = false;
    for (int i = 0; i <= reps; ++i) {  // the first round warms the cache and is not counted
        QDir(QString::fromStdString(ours)).removeRecursively();
        QDir(QString::fromStdString(peer)).removeRecursively();
        Child c;
        double in = 0;
        if (!RunChild({self, "extract", week, ours}, c, &in))
            failed = true;
        const auto u = bench::Run({"unzip", "-o", "-j", "-q", week, "-d", peer});
        if (u.status != 0)
            failed = true;
        if (i == 0)
            continue;
        extractOurs.push_back(c.ms);
        extractPeer.push_back(u.ms);
        extractIn.push_back(in);
        extractRss = std::max(extractRss, c.kb);
    }
    const long got = static_cast<long>(QDir(QString::fromStdString(ours)).entryList(QDir::Files).size());
    long entries = 0;  // the archive's entries: unzip's own count of files can differ
    if (zip_t* za = zip_open(week.c_str(), ZIP_RDONLY, nullptr)) {
        entries = static_cast<long>(zip_get_num_entries(za, 0));
        zip_discard(za);
    }
    char note[160];
    std::snprintf(note, sizeof note, "process against process; %ld of %ld files; in-process %.1f ms%s", got, entries,
                  bench::Median(extractIn), failed ? "; a run FAILED" : "");
    bench::PairedRow("(d) extraction process / unzip -o -j -q", extractOurs, extractPeer, 1.3, note);

    ArchiveServer server(data);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/download.zip";
    const std::string oursFile = data + "/dl-ours.zip", peerFile = data + "/dl-peer.zip";
    std::vector<double> dlOurs, dlPeer, dlIn;
    long dlRss = 0;
    failed = false;
    for (int i = 0; i <= reps; ++i) {
        std::remove(oursFile.c_str());
        std::remove(peerFile.c_str());
        Child c;
        double in = 0;
        if (!RunChild({self, "download", url, oursFile}, c, &in))
            failed = true;
        const auto r = bench::Run({"curl", "-s", "-f", "-o", peerFile, url});
        if (r.status != 0)
            failed = true;
        if (i == 0)
            continue;
        dlOurs.push_back(c.ms);
        dlPeer.push_back(r.ms);
        dlIn.push_back(in);
        dlRss = std::max(dlRss, c.kb);
    }
    struct stat st {};
    stat(oursFile.c_str(), &st);
    std::snprintf(note, sizeof note, "process against process; %.1f MB; in-process %.1f ms%s", st.st_size / 1048576.0,
                  bench::Median(dlIn), failed ? "; a run FAILED" : "");
    bench::PairedRow("(e) download process / curl -o, 127.0.0.1", dlOurs, dlPeer, 1.3, note);
    bench::Mem("(f) updater: ExtractArchive of the week", extractRss);
    bench::Mem("(f) updater: DownloadFile of 20 MB", dlRss);
    // The bound that matters: a server that sends without end, as fast as it can.
    const std::string endless = "http://127.0.0.1:" + std::to_string(server.Port()) + "/endless";
    const auto e = bench::Run({self, "download", endless, oursFile}, {}, true);
    Child c;
    const bool parsed = std::sscanf(e.out.c_str(), "%lf %d %ld", &c.ms, &c.rc, &c.kb) == 3;
    bench::Mem("(f) updater: DownloadFile of 3 GiB unannounced (refused at the 1 GiB cap)", parsed ? c.kb : 0);
    std::remove(oursFile.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && !std::strcmp(argv[1], "all"))
        return All(argv[0], argv[2], std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    if (argc >= 4 && !std::strcmp(argv[1], "extract"))
        return ChildExtract(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc >= 4 && !std::strcmp(argv[1], "download"))
        return ChildDownload(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    std::fprintf(stderr, "usage: bench_updater all DATA REPS | extract ZIP DIR | download URL FILE\n");
    return 2;
}
