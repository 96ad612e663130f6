#pragma once
// The network-backed functions of the fs object: downloadFile (a URL into a file of the user or
// tmp area), downloadSubpack (an archive into the sub-package root), uploadFile (a file sent as a
// form upload) and loadFileWithSrc (a local disk path for a script resource, downloading when
// needed). Each builds a RequestInfo, hands it with one listener to the runtime context's network
// and turns the listener's calls into calls of the script's callback object ("onSuccess",
// "onError", "onHeader", "onProgress", "onAbort"; a missing method is not called). Files land
// only inside their area: the targets come from the resolver and are checked against their root
// before a request is made. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/core/script/bound_object.h"
#include "runtime/web/http/network.h"

namespace velto {

// How a transfer reaches the network: takes the request and its listener and answers the request
// id, or Network::kNoRequestId when no transfer went out.
using FsSubmit =
    std::function<uint32_t(std::unique_ptr<RequestInfo>, std::unique_ptr<NetworkListener>)>;
// Finds the current runtime context's network when a script starts a transfer; an empty answer
// (no context, no network) refuses the transfer with "onError". The context layer installs it
// with the fs object.
using FsNetworkFinder = FsSubmit (*)();
void setFsNetworkFinder(FsNetworkFinder finder);
FsSubmit findFsNetwork();

// downloadFile's listener (mode kDownloadFile) and loadFileWithSrc's (mode kLoadFile): the
// latter reports only "onSuccess" (disk path, virtual path) or "onError" (a status other than 200
// as the result record, an error text, or "abort").
class FsDownloadListener final : public NetworkListener {
public:
    enum Mode : int32_t { kDownloadFile = 0, kLoadFile = 1 };
    FsDownloadListener(BoundObject* callback, std::string virtualPath, Mode mode);
    ~FsDownloadListener() override;

    void onSuccess(const std::string& url, const std::string& path) override;
    void onSuccessData(const std::string&, const uint8_t*, uint64_t, bool) override {}
    void onError(const std::string& record) override;
    void onTimeout(const std::string& record) override;
    void onHeader(const std::string& headersJson, int32_t status) override;
    void onProgress(int64_t loaded, int64_t total) override;
    void onAbort() override;

private:
    ObjectRef<BoundObject> callback_;
    std::string virtualPath_;
    int32_t status_ = 0;
    Mode mode_;
};

// downloadSubpack's listener: a status other than 200 is an error.
class SubpackDownloadListener final : public NetworkListener {
public:
    explicit SubpackDownloadListener(BoundObject* callback);
    ~SubpackDownloadListener() override;

    void onSuccess(const std::string& url, const std::string& path) override;
    void onSuccessData(const std::string&, const uint8_t*, uint64_t, bool) override {}
    void onError(const std::string& record) override;
    void onTimeout(const std::string& record) override;
    void onHeader(const std::string& headersJson, int32_t status) override;
    void onProgress(int64_t loaded, int64_t total) override;
    void onAbort() override {}

private:
    ObjectRef<BoundObject> callback_;
    int32_t status_ = 0;
};

// uploadFile's listener: the server's answer is "onSuccess"'s argument; "onHeader" hears the
// headers and the status.
class FsUploadListener final : public NetworkListener {
public:
    explicit FsUploadListener(BoundObject* callback);
    ~FsUploadListener() override;

    void onSuccess(const std::string&, const std::string&) override {}
    void onSuccessData(const std::string& url, const uint8_t* data, uint64_t length,
                       bool rawData) override;
    void onError(const std::string& record) override;
    void onTimeout(const std::string& record) override;
    void onHeader(const std::string& headersJson, int32_t status) override;
    void onProgress(int64_t loaded, int64_t total) override;
    void onAbort() override;

private:
    ObjectRef<BoundObject> callback_;
};

class FsTransfer {
public:
    // The texts of the refusals made before a request goes out.
    static constexpr std::string_view kNoSuchFile = "no such file or directory";
    static constexpr std::string_view kDownloadDenied = "downloadFile:fail permission denied, open ";
    static constexpr std::string_view kNoNetwork = "network unavailable";
    static constexpr std::string_view kBadSubpackName = "downloadSubpack:fail invalid file name";
    static constexpr std::string_view kSubpackNotHttps = "downloadSubpack:fail url must be https";

    // The request id, or -1 (refused, or answered without a transfer). An empty file path picks
    // a fresh name in the tmp area with the URL's extension.
    static int64_t downloadFile(const FsSubmit& submit, std::string_view url, std::string_view filePath,
                                std::string_view headerText, BoundObject* callback,
                                FsDownloadListener::Mode mode = FsDownloadListener::kDownloadFile);
    // Answers at once when the archive is in a package, among the bundle's files or already in
    // the sub-package root. Otherwise it is downloaded only from an https URL (or http when the
    // option "wx.packAllowHttp" is true): sub-packages are code.
    static void downloadSubpack(const FsSubmit& submit, std::string_view url, BoundObject* callback);
    // The request id, or -1. A path that names no file is refused with "onError" and sends
    // nothing.
    static int64_t uploadFile(const FsSubmit& submit, std::string_view url, std::string_view filePath,
                              std::string_view fieldName, std::string_view headerText,
                              std::string_view formData, BoundObject* callback);
    // In order: a package entry (the source itself, or its copy on disk), an existing file,
    // otherwise a download into the tmp area.
    static void loadFileWithSrc(const FsSubmit& submit, std::string_view source, BoundObject* callback,
                                bool copyOut);
};

}  // namespace velto
