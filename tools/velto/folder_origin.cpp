#include "tools/velto/folder_origin.h"

#include <cctype>
#include <filesystem>

namespace velto::tools {

namespace fs = std::filesystem;

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The URL's path without its query and fragment, %XX decoded; false, with the path as it was
// written, when it decodes to a NUL.
bool pathOf(const std::string& url, std::string* out) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : url.find('/', start + 3);
    std::string raw = start == std::string::npos ? std::string("/") : url.substr(start);
    raw = raw.substr(0, raw.find_first_of("?#"));
    std::string decoded;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
            decoded.push_back(char(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2])));
            i += 2;
        } else {
            decoded.push_back(raw[i]);
        }
    }
    const bool ok = decoded.find('\0') == std::string::npos;
    *out = ok ? std::move(decoded) : std::move(raw);
    return ok;
}

std::string contentType(const fs::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html"}, {".htm", "text/html"}, {".js", "application/javascript"},
        {".json", "application/json"}, {".css", "text/css"}, {".txt", "text/plain"},
        {".xml", "application/xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
        {".svg", "image/svg+xml"}, {".mp3", "audio/mpeg"}, {".ogg", "audio/ogg"},
        {".wav", "audio/wav"}, {".m4a", "audio/mp4"}, {".mp4", "video/mp4"}, {".ttf", "font/ttf"},
        {".otf", "font/otf"}, {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".wasm", "application/wasm"},
    };
    for (const auto& [e, type] : kTypes)
        if (ext == e) return type;
    return "application/octet-stream";
}

port::LocalAnswer plain(int status, const char* text) {
    port::LocalAnswer a;
    a.statusCode = status;
    a.headerFields = {{"Content-Type", "text/plain; charset=utf-8"}};
    a.body = text;
    return a;
}

}  // namespace

port::LocalAnswer answerFromFolder(const std::string& folder, const port::UrlRequest& request, std::string* missing) {
    if (request.method != "GET" && request.method != "HEAD") {
        port::LocalAnswer a = plain(405, "Method Not Allowed\n");
        a.headerFields.emplace_back("Allow", "GET, HEAD");
        return a;
    }
    std::string path;
    const bool decoded = pathOf(request.url, &path);
    std::string relative = path;
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    if (relative.empty() || relative.back() == '/') relative += "index.html";
    auto notFound = [&] {
        if (missing) *missing = relative;
        return plain(404, "Not Found\n");
    };
    if (!decoded) return notFound();
    // Kept inside the folder as a server keeps requests inside its root: "a/../b" is "b", and
    // nothing climbs above the folder, not even through a link.
    const fs::path normal = fs::path(relative).lexically_normal();
    if (normal.empty() || normal.is_absolute() || *normal.begin() == "..") return notFound();
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return notFound();
    // Every link resolved, then compared with the folder's own real path; a folder's index.html
    // is resolved again, since it may itself be a link that leads out.
    auto within = [&](const fs::path& path) {
        const fs::path inside = path.lexically_relative(root);
        return !inside.empty() && *inside.begin() != "..";
    };
    fs::path file = fs::canonical(root / normal, ec);
    if (ec || !within(file)) return notFound();
    if (fs::is_directory(file, ec)) {
        file = fs::canonical(file / "index.html", ec);
        if (ec || !within(file)) return notFound();
    }
    if (!fs::is_regular_file(file, ec)) return notFound();
    port::LocalAnswer a;
    a.headerFields = {{"Content-Type", contentType(file)}};
    a.bodyFile = file.string();
    return a;
}

}  // namespace velto::tools
