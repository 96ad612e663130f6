/*
 * Moves files between the network and local storage for scripts, and answers from disk where a
 * local copy will do. A script function unpacks its arguments, asks the installed finder for a way
 * to submit, and calls the matching FsTransfer function, which checks names and paths before
 * building a request. Refusals and local answers reach the callback before that call returns;
 * otherwise the request and a listener are handed over together, and the listener later relays the
 * network's events. The finder is the one piece of shared state, and without it transfers are
 * refused. Two listeners judge success by the status their onHeader stored, so the header event
 * has to come first.
 */
#include "runtime/web/fs/fs_transfer.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <utility>

#include "runtime/core/files/file_utils.h"
#include "runtime/core/logger.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/util/url_path.h"
#include "runtime/web/fs/file_system.h"
#include "runtime/web/http/http_task.h"
#include "runtime/web/http/request_info.h"
#include "runtime/web/http/resource_cache.h"

namespace velto {

namespace {

// Null until setFsNetworkFinder runs; findFsNetwork then answers an empty FsSubmit, which the
// transfer functions turn into kNoNetwork.
FsNetworkFinder gFinder = nullptr;

// Does nothing for a null target, so the helpers built on it need no check of their own.
void callEvent(BoundObject* target, int interned, size_t count, const ScriptValue* args) {
    if (target) BoundObject::callEvent(target, kIgnoreResult, interned, count, args).release();
}

void callMethod(BoundObject* target, const char* name, size_t count, const ScriptValue* args) {
    if (target) BoundObject::callMethod(target, kIgnoreResult, name, count, args).release();
}

void succeed(BoundObject* target, std::string_view a) {
    ScriptValue v = ScriptValue::fromString(a);
    callEvent(target, InternedNames::kOnSuccess, 1, &v);
}

void succeed(BoundObject* target, std::string_view a, std::string_view b) {
    ScriptValue v[2] = {ScriptValue::fromString(a), ScriptValue::fromString(b)};
    callEvent(target, InternedNames::kOnSuccess, 2, v);
}

void fail(BoundObject* target, std::string_view text) {
    ScriptValue v = ScriptValue::fromString(text);
    callEvent(target, InternedNames::kOnError, 1, &v);
}

// The script's method gets the headers' JSON first and the status second.
void header(BoundObject* target, const std::string& json, int32_t status) {
    ScriptValue v[2] = {ScriptValue::fromString(std::string_view(json)), ScriptValue::number(status)};
    callMethod(target, "onHeader", 2, v);
}

// The counts as the unsigned 32-bit numbers scripts have always seen (they wrap above 4 GiB).
void progress(BoundObject* target, int64_t loaded, int64_t total) {
    // The cast keeps the low 32 bits: 5 GiB (5368709120) reaches the script as 1073741824, and -1
    // as 4294967295.
    ScriptValue v[2] = {ScriptValue::number(double(uint32_t(uint64_t(loaded)))),
                        ScriptValue::number(double(uint32_t(uint64_t(total))))};
    callMethod(target, "onProgress", 2, v);
}

// The wider signed result leaves room for -1 beside the 32-bit ids, so a large id such as
// 4294967290 stays positive unless it is the sentinel itself.
int64_t requestId(uint32_t id) { return id == Network::kNoRequestId ? -1 : int64_t(id); }

// A resolved path whose real path may be handed to a file call.
bool usable(const FsPath& path) {
    // The kind is tested first, so isInsideRoot is not asked about a path that failed to resolve.
    return path.kind != FsPathKind::Invalid && FileSystem::isInsideRoot(path);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Where a sub-package may be downloaded from: https, or http when the runtime option allows it.
bool isSubpackSource(std::string_view url) {
    // https passes without a look at the option. Plain http needs the option, which counts as
    // false when unset, and any other scheme is refused.
    if (startsWithNoCase(url, "https://")) return true;
    return startsWithNoCase(url, "http://") && RuntimeOptions::getBool(option_keys::kWxPackAllowHttp, false);
}

// stat follows links, so a link to a regular file passes, while a folder, a device or a missing
// path does not.
bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- the script functions --------------------------------------------------------------------

// downloadFile(url, filePath, headerText, callback) -> request id or -1
JSValueRef jsDownloadFile(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                          JSValueRef*) {
    ScriptArgs args(ctx, argc, argv);
    const std::string url = args.string(0);
    const std::string filePath = args.string(1);
    const std::string headerText = args.string(2);
    // This reference covers the call itself; a listener takes its own, so the callback outlives
    // this function while a transfer runs.
    ObjectRef<BoundObject> callback = retainObjectValue(ctx, args.raw(3));
    // With no callback object there is nobody to tell, so -1 is the only sign of the refusal.
    if (!callback) return JsUtil::makeNumber(ctx, -1);
    // The network is looked up anew for each call, so a transfer uses the context that is current
    // when it starts.
    const int64_t id = FsTransfer::downloadFile(findFsNetwork(), url, filePath, headerText, callback.get());
    return JsUtil::makeNumber(ctx, double(id));
}

// downloadSubpack(url, callback)
JSValueRef jsDownloadSubpack(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                             JSValueRef*) {
    ScriptArgs args(ctx, argc, argv);
    const std::string url = args.string(0);
    ObjectRef<BoundObject> callback = retainObjectValue(ctx, args.raw(1));
    // The script gets undefined whether or not anything started; the outcome is heard only through
    // the callback.
    if (callback) FsTransfer::downloadSubpack(findFsNetwork(), url, callback.get());
    return JsUtil::makeUndefined(ctx);
}

// uploadFile(url, filePath, fieldName, headerText, formData, callback) -> request id or -1
JSValueRef jsUploadFile(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                        JSValueRef*) {
    ScriptArgs args(ctx, argc, argv);
    const std::string url = args.string(0);
    const std::string filePath = args.string(1);
    const std::string fieldName = args.string(2);
    const std::string headerText = args.string(3);
    const std::string formData = args.string(4);
    ObjectRef<BoundObject> callback = retainObjectValue(ctx, args.raw(5));
    if (!callback) return JsUtil::makeNumber(ctx, -1);
    const int64_t id = FsTransfer::uploadFile(findFsNetwork(), url, filePath, fieldName, headerText, formData,
                                              callback.get());
    return JsUtil::makeNumber(ctx, double(id));
}

// loadFileWithSrc(source, callback, copyOut)
JSValueRef jsLoadFileWithSrc(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                             JSValueRef*) {
    ScriptArgs args(ctx, argc, argv);
    const std::string source = args.string(0);
    const bool copyOut = args.boolean(2);
    // The callback is the second argument here, with the copyOut flag after it, unlike the other
    // functions, where it comes last.
    ObjectRef<BoundObject> callback = retainObjectValue(ctx, args.raw(1));
    if (callback) FsTransfer::loadFileWithSrc(findFsNetwork(), source, callback.get(), copyOut);
    return JsUtil::makeUndefined(ctx);
}

// The names here are the ones scripts call. installFsTransfers takes the count from the array, so
// a new row needs no other change.
constexpr JsFunctionEntry kTransferRows[] = {
    {"downloadFile", jsDownloadFile},
    {"downloadSubpack", jsDownloadSubpack},
    {"uploadFile", jsUploadFile},
    {"loadFileWithSrc", jsLoadFileWithSrc},
};

}  // namespace

void setFsNetworkFinder(FsNetworkFinder finder) { gFinder = finder; }

FsSubmit findFsNetwork() { return gFinder ? gFinder() : FsSubmit(); }

void installFsTransfers(JSContextRef ctx, JSObjectRef fs) {
    JsHandle(ctx, fs).addFunctions(kTransferRows, std::size(kTransferRows));
}

// ---- listeners -------------------------------------------------------------------------------

FsDownloadListener::FsDownloadListener(BoundObject* callback, std::string virtualPath, Mode mode)
    : callback_(callback), virtualPath_(std::move(virtualPath)), mode_(mode) {}

FsDownloadListener::~FsDownloadListener() = default;

void FsDownloadListener::onHeader(const std::string& headersJson, int32_t status) {
    // Stored in both modes, because onSuccess reads it in kLoadFile mode. Had no header event
    // come, it would still be 0 and the load would count as failed.
    status_ = status;
    if (mode_ == kDownloadFile) header(callback_.get(), headersJson, status);
}

void FsDownloadListener::onProgress(int64_t loaded, int64_t total) {
    if (mode_ == kDownloadFile) progress(callback_.get(), loaded, total);
}

void FsDownloadListener::onSuccess(const std::string& url, const std::string& path) {
    // downloadFile keeps an error page (the script saw the status in "onHeader"); a resource
    // load has no use for one.
    if (mode_ == kLoadFile && status_ != 200) {
        fail(callback_.get(), makeDownloadResultJson(url, path, status_));
        return;
    }
    // The disk path goes first, then the path as scripts name it: the one the caller gave, or the
    // one made for a tmp file.
    succeed(callback_.get(), path, virtualPath_);
}

void FsDownloadListener::onError(const std::string& record) { fail(callback_.get(), record); }

void FsDownloadListener::onTimeout(const std::string& record) { fail(callback_.get(), record); }

void FsDownloadListener::onAbort() {
    // A kLoadFile caller is told of success or error only, so an abort has to arrive as an error
    // or its load would never end.
    if (mode_ == kLoadFile) {
        fail(callback_.get(), "abort");
    } else {
        callMethod(callback_.get(), "onAbort", 0, nullptr);
    }
}

SubpackDownloadListener::SubpackDownloadListener(BoundObject* callback) : callback_(callback) {}

SubpackDownloadListener::~SubpackDownloadListener() = default;

// Only remembered for onSuccess; the script's "onHeader" is not called for a sub-package.
void SubpackDownloadListener::onHeader(const std::string&, int32_t status) { status_ = status; }

void SubpackDownloadListener::onProgress(int64_t loaded, int64_t total) {
    progress(callback_.get(), loaded, total);
}

void SubpackDownloadListener::onSuccess(const std::string& url, const std::string& path) {
    // Exactly 200 is asked for, so a 204 or a 206 fails as well, and so does a status still at its
    // initial 0.
    if (status_ != 200) {
        // An error page is no archive: it must not be found as one by the next call.
        FileUtils::removeFile(path);
        // Told only after the removal: a script that calls downloadSubpack again from inside
        // "onError" would otherwise find the page under the archive's name and be given it as a
        // success.
        fail(callback_.get(), makeDownloadResultJson(url, path, status_));
        return;
    }
    succeed(callback_.get(), path);
}

void SubpackDownloadListener::onError(const std::string& record) { fail(callback_.get(), record); }

void SubpackDownloadListener::onTimeout(const std::string& record) { fail(callback_.get(), record); }

FsUploadListener::FsUploadListener(BoundObject* callback) : callback_(callback) {}

FsUploadListener::~FsUploadListener() = default;

void FsUploadListener::onSuccessData(const std::string&, const uint8_t* data, uint64_t length, bool rawData) {
    ScriptValue v;
    // The network's flag picks the type the script sees: an ArrayBuffer for raw data, a string
    // otherwise.
    if (rawData) {
        v = ScriptValue::fromTypedData(ScriptValueType::ArrayBuffer, data, length);
    } else {
        // An empty answer takes the other branch, which does not touch data, so the pointer need
        // not be valid when length is 0.
        v = length ? ScriptValue::fromBytes(reinterpret_cast<const char*>(data), size_t(length))
                   : ScriptValue::fromString("");
    }
    callEvent(callback_.get(), InternedNames::kOnSuccess, 1, &v);
}

void FsUploadListener::onError(const std::string& record) { fail(callback_.get(), record); }

void FsUploadListener::onTimeout(const std::string& record) { fail(callback_.get(), record); }

void FsUploadListener::onHeader(const std::string& headersJson, int32_t status) {
    header(callback_.get(), headersJson, status);
}

void FsUploadListener::onProgress(int64_t loaded, int64_t total) { progress(callback_.get(), loaded, total); }

void FsUploadListener::onAbort() { callMethod(callback_.get(), "onAbort", 0, nullptr); }

// ---- the functions ---------------------------------------------------------------------------

int64_t FsTransfer::downloadFile(const FsSubmit& submit, std::string_view url, std::string_view filePath,
                                 std::string_view headerText, BoundObject* callback,
                                 FsDownloadListener::Mode mode) {
    // Every refusal below is reported through the callback, so without one nothing is tried.
    if (!callback) return -1;
    auto request = std::make_unique<RequestInfo>();
    request->url.assign(url);
    request->type = RequestInfo::kDownload;
    parseHeaderText(*request, headerText);

    UrlPath parsed(url);
    const char* urlPath = parsed.path();
    // Tested even when the caller names a target file. A loadFileWithSrc source that is neither a
    // local file nor a URL with a path also ends here.
    if (!urlPath) {
        fail(callback, kNoSuchFile);
        return -1;
    }
    const std::string_view pathPart(urlPath);
    // getFileExtension gives an offset into the path; an offset equal to its length yields an
    // empty extension. Only the tmp branch uses the result.
    const std::string extension(pathPart.substr(getFileExtension(pathPart)));

    std::string virtualPath;
    if (!filePath.empty()) {
        const FsPath target = FileSystem::resolvePath(filePath);
        // Being inside a root is not enough: the target must be of the User kind, so a path that
        // resolves into a package is refused here.
        if (target.kind != FsPathKind::User || !usable(target)) {
            std::string text(kDownloadDenied);
            text += '"';
            text += filePath;
            text += '"';
            fail(callback, text);
            return -1;
        }
        request->savePath = target.realPath;
        virtualPath.assign(filePath);
    } else if (!FileSystem::makeTempFilePath(&request->savePath, &virtualPath, extension)) {
        // No tmp area in this runtime mode: there is nowhere to put the file.
        std::string text(kDownloadDenied);
        // The empty quotes stand where the branch above puts the path, so both refusals have the
        // same form.
        text += "\"\"";
        fail(callback, text);
        return -1;
    }
    // Checked after the paths, so a script with a bad target hears about the target even when
    // there is no network.
    if (!submit) {
        fail(callback, kNoNetwork);
        return -1;
    }
    auto listener = std::make_unique<FsDownloadListener>(callback, std::move(virtualPath), mode);
    // Both objects are given away here. A submit that sends nothing answers the sentinel, which
    // becomes -1.
    return requestId(submit(std::move(request), std::move(listener)));
}

void FsTransfer::downloadSubpack(const FsSubmit& submit, std::string_view url, BoundObject* callback) {
    if (!callback) return;
    // The name alone decides the local lookups and the save path, so two URLs ending in the same
    // name share one archive. A NUL is refused below because C file calls would cut the name short
    // at it.
    const std::string_view name = getFileName(url);
    // The name becomes a file of the sub-package root: nothing that names a folder or climbs.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
        fail(callback, kBadSubpackName);
        return;
    }
    const std::string nameText(name);
    // The bare name is tried first, and a hit is answered with that name and not with a path under
    // the root.
    if (FileUtils::isFileExist(nameText)) {
        succeed(callback, name);
        return;
    }
    const std::string root = FileSystem::subpackRoot();
    // Without this stop the path below would be the bare name, outside any storage area.
    if (root.empty()) {
        // No storage areas in this runtime mode.
        fail(callback, kNoSuchFile);
        return;
    }
    // No separator is added, so the root has to end with one; otherwise the name would be glued to
    // the last folder's name.
    std::string path = root + nameText;
    if (FileUtils::isFileExist(path)) {
        succeed(callback, path);
        return;
    }
    // Comes after both lookups, so a file URL whose archive is already in place succeeds. It comes
    // before the scheme check so that a missing one is reported as missing and not as a wrong
    // scheme.
    if (startsWithNoCase(url, "file:")) {
        // A host that keeps its sub-packages in a folder of its own puts them into the
        // sub-package folder before the game starts: one that is not there is missing.
        const std::string text(url);
        nativeLog(LogError, "downloadSubpack: the sub-package %s is not in %s (%s is a file URL, never downloaded)",
                  nameText.c_str(), root.c_str(), text.c_str());
        fail(callback, kNoSuchFile);
        return;
    }
    if (!isSubpackSource(url)) {
        // Copied because the log call needs a NUL-terminated text, which a string_view does not
        // promise.
        const std::string text(url);
        nativeLog(LogError, "downloadSubpack refused %s: sub-packages come over https only", text.c_str());
        fail(callback, kSubpackNotHttps);
        return;
    }
    if (!submit) {
        fail(callback, kNoNetwork);
        return;
    }
    auto request = std::make_unique<RequestInfo>();
    request->url.assign(url);
    request->type = RequestInfo::kDownload;
    request->savePath = std::move(path);
    // The request id is dropped, so the script follows the transfer through the callback alone.
    submit(std::move(request), std::make_unique<SubpackDownloadListener>(callback));
}

int64_t FsTransfer::uploadFile(const FsSubmit& submit, std::string_view url, std::string_view filePath,
                               std::string_view fieldName, std::string_view headerText,
                               std::string_view formData, BoundObject* callback) {
    if (!callback) return -1;
    const FsPath source = FileSystem::resolvePath(filePath);
    if (!usable(source)) {
        fail(callback, kNoSuchFile);
        return -1;
    }
    std::string savePath = source.realPath;
    // A package entry is extracted so that there is a file on disk to send. If it is absent or
    // cannot be extracted, savePath keeps the resolved path and the regular-file check below
    // decides.
    if (source.kind == FsPathKind::Package) {
        std::string copy;
        if (FileSystem::exists(source) && FileSystem::extractPackageFile(source.relPath, &copy)) savePath = copy;
    }
    // A path that names no regular file sends nothing: the script hears why at once.
    if (!isRegularFile(savePath)) {
        fail(callback, kNoSuchFile);
        return -1;
    }
    if (!submit) {
        fail(callback, kNoNetwork);
        return -1;
    }
    auto request = std::make_unique<RequestInfo>();
    request->url.assign(url);
    request->type = RequestInfo::kUpload;
    // For an upload, savePath names the file to read and send, not a place to write.
    request->savePath = std::move(savePath);
    request->fieldName.assign(fieldName);
    parseHeaderText(*request, headerText);
    // The form-data text with its terminating NUL, as the upload's body.
    std::string body(formData);
    // The size passed on includes the NUL: "a=1" gives a body of 4 bytes, and an empty form text
    // gives 1 byte.
    body.push_back('\0');
    request->body.assign(body.data(), body.size());
    return requestId(submit(std::move(request), std::make_unique<FsUploadListener>(callback)));
}

void FsTransfer::loadFileWithSrc(const FsSubmit& submit, std::string_view source, BoundObject* callback,
                                 bool copyOut) {
    if (!callback) return;
    const FsPath path = FileSystem::resolvePath(source);
    if (path.kind == FsPathKind::Package && FileSystem::exists(path)) {
        // Without copyOut the script gets its own source text back and nothing is written to disk.
        if (!copyOut) {
            succeed(callback, source);
            return;
        }
        std::string copy;
        // A failed extraction is not reported here; control goes on to the checks below.
        if (FileSystem::extractPackageFile(path.relPath, &copy)) {
            succeed(callback, copy);
            return;
        }
    }
    if (!FileSystem::exists(path)) {
        // The source now serves as the URL. The empty file path asks for a tmp name, and kLoadFile
        // makes a status other than 200 an error.
        downloadFile(submit, source, "", "", callback, FsDownloadListener::kLoadFile);
        return;
    }
    succeed(callback, path.realPath);
}

}  // namespace velto
