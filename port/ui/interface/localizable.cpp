/*
 * Serves a fixed set of button titles in eight languages from tables compiled into the program. On
 * the first lookup by identifier the tables become a tree: a toolkit bundle whose folders, one a
 * language, each hold one string table. A caller gets the toolkit, asks it for a language folder,
 * and asks that folder for a string. The tree does not change once built, so callers share it
 * through plain pointers.
 */
#include "port/ui/interface/localizable.h"

namespace velto::port::ui {

namespace {

// One language folder: its name and its "Localizable" strings, in the order of kKeys.
struct Translation {
    const char* folder;
    const char* strings[7];
};

// The position here is the only link to a translation: strings[i] translates kKeys[i]. A new key
// needs an entry at the same index in every row, and both array sizes raised.
constexpr const char* kKeys[7] = {"Cancel", "OK", "Done", "Next", "Search", "Go", "Send"};

constexpr Translation kTranslations[] = {
    {"English", {"Cancel", "OK", "Done", "Next", "Search", "Go", "Send"}},
    {"zh_CN", {"取消", "好", "完成", "下一项", "搜索", "前往", "发送"}},
    {"zh_TW", {"取消", "好", "完成", "下一個", "搜尋", "前往", "傳送"}},
    {"French", {"Annuler", "OK", "Terminé", "Suivant", "Rechercher", "Aller", "Envoyer"}},
    {"Japanese", {"キャンセル", "OK", "完了", "次へ", "検索", "開く", "送信"}},
    {"Spanish", {"Cancelar", "Aceptar", "OK", "Siguiente", "Buscar", "Ir", "Enviar"}},
    {"Italian", {"Annulla", "OK", "Fine", "Avanti", "Cerca", "Vai", "Invia"}},
    {"German", {"Abbrechen", "OK", "Fertig", "Weiter", "Suchen", "Öffnen", "Senden"}},
};

}  // namespace

// Builds the toolkit's bundle from the tables above.
struct ToolkitResources {
    static ResourceBundle make() {
        ResourceBundle toolkit;
        toolkit.identifier_ = ResourceBundle::kToolkitIdentifier;
        for (const Translation& t : kTranslations) {
            ResourceBundle folder;
            folder.identifier_ = std::string(t.folder) + ".lproj";
            auto& table = folder.tables_["Localizable"];
            for (size_t i = 0; i < std::size(kKeys); ++i) table.emplace(kKeys[i], t.strings[i]);
            toolkit.folders_.push_back(std::move(folder));
        }
        return toolkit;
    }
};

const ResourceBundle* ResourceBundle::bundleWithIdentifier(std::string_view identifier) {
    // Built once, even when threads race to the first call, and kept until the program exits, so
    // pointers to it and to its folders stay valid.
    static const ResourceBundle toolkit = ToolkitResources::make();
    return identifier == kToolkitIdentifier ? &toolkit : nullptr;
}

const ResourceBundle* ResourceBundle::bundleForResource(std::string_view name, std::string_view type) const {
    // A name that would reach outside the bundle's own folder names nothing.
    if (name.empty() || name.find('/') != std::string_view::npos) return nullptr;
    std::string file(name);
    // "zh_CN" with type "lproj" looks for "zh_CN.lproj"; without a type the name must be the whole
    // file name.
    if (!type.empty()) file.append(".").append(type);
    for (const ResourceBundle& folder : folders_)
        if (folder.identifier_ == file) return &folder;
    return nullptr;
}

std::vector<std::string> ResourceBundle::localizations() const {
    std::vector<std::string> names;
    for (const ResourceBundle& folder : folders_) {
        const std::string& file = folder.identifier_;
        names.push_back(file.substr(0, file.rfind(".lproj")));
    }
    return names;
}

std::string ResourceBundle::localizedString(std::string_view key, std::string_view value,
                                            std::string_view table) const {
    // In the French folder "Done" gives "Terminé". An unknown key "Foo" gives value, or "Foo" when
    // value is empty. The toolkit bundle itself has no tables, so it gives the fallback too.
    if (auto t = tables_.find(table); t != tables_.end())
        if (auto s = t->second.find(key); s != t->second.end()) return s->second;
    return std::string(value.empty() ? key : value);
}

}  // namespace velto::port::ui
