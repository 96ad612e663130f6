// Arbitrary bytes read as a JSON reply, then through every reply model and, for every value in
// the reply, the reply readers. Besides memory safety: reading is deterministic, a text field
// reads as the readers do, an integer's text form reads back as the same integer, and a
// recursive list model (a list of its own kind) reads any nesting the JSON reader accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "channel_sdk/api/models.h"
#include "channel_sdk/api/reply_reader.h"
#include "port/base/json.h"

namespace {

using namespace velto::channel_sdk;
using velto::port::Value;

void check(bool ok) {
    if (!ok) std::abort();
}

template <class M>
void model(const Value& reply) {
    const M first = M::responseWithDic(reply);
    check(first == M::responseWithDic(reply));
}

struct Node {
    ReplyField name;
    std::optional<int32_t> count;
    bool flag = false;
    ReplyField form;
    std::vector<Node> children;
};

const ModelReader<Node>& nodeReader() {
    static ModelReader<Node> reader;
    static const bool registered = [] {
        reader.field("name", &Node::name)
            .integer("count", &Node::count)
            .flag("flag", &Node::flag)
            .textForm("form", &Node::form)
            .list("children", &Node::children, reader)
            .rename("count", {"data", "z"});
        return true;
    }();
    (void)registered;
    return reader;
}

void readers(const Value& v) {
    const auto integer = readInteger(v);
    const auto flag = readFlag(v);
    const auto text = readText(v);
    check(integer == readInteger(v) && flag == readFlag(v) && text == readText(v));
    const ReplyField field(v);
    check(field.text() == text && field.integer() == integer && field.flag() == flag.value_or(false));
    check(field.present() == text.has_value());
    if (v.isInt()) {
        check(text && readInteger(Value(*text)) == integer);
        check(flag == (v.asInt() != 0));
    }
    if (integer) check(flag.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reply = velto::port::parseJson(text);
    if (!reply) return 0;

    // Every value of the reply, bounded so that one input stays quick.
    std::vector<const Value*> pending = {&*reply};
    for (size_t visited = 0; !pending.empty() && visited < 4096; ++visited) {
        const Value* v = pending.back();
        pending.pop_back();
        readers(*v);
        model<LoginResult>(*v);
        model<PayWay>(*v);
        model<OrderRecords>(*v);
        if (v->isArray()) {
            for (const Value& e : v->asArray()) pending.push_back(&e);
        } else if (v->isDictionary()) {
            for (const auto& [key, e] : v->asDictionary()) pending.push_back(&e);
        }
    }

    model<QNBaseResponse>(*reply);
    model<RegisterResult>(*reply);
    model<rzResult>(*reply);
    model<GetMyPtbResult>(*reply);
    model<GetNotice>(*reply);
    model<LoginOut>(*reply);
    model<PtbPay>(*reply);
    model<HelpQQAndTel>(*reply);
    model<QuickPay>(*reply);
    model<GameDetail>(*reply);
    model<NotifyServer>(*reply);
    model<WeiXinInfo>(*reply);
    model<DiscountPayWay>(*reply);
    model<GetMyDiscountResult>(*reply);
    model<AlipayInfo>(*reply);
    const Node node = nodeReader().read(*reply);
    (void)node;
    return 0;
}
