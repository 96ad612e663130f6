#pragma once
// The SDK bundle's pictures: every image name the SDK's screens look up in "VEVAR.bundle", its
// size in points and the artwork drawn for it. draw_bundle_images writes each at @2x and @3x
// (point size times the scale, in pixels) when the product is built; the kit's tests read the
// same table to check the bundle. Names are stems: "qn_su_emojiDel" is found as
// "qn_su_emojiDel.png" and "qn_su_emojiDel" alike. Plain data, no product code.
#include <cstddef>

namespace velto::channel_sdk::bundle_art {

enum class Art {
    BackArrow,     // chevron pointing left
    MoreDots,      // three dots
    Avatar,        // grey head and shoulders in a circle
    FloatRight,    // floating button docked right: the visible half disc
    FloatLeft,     // docked left
    FloatCenter,   // dragged: the whole disc
    TitleIcon,     // coin on a rounded square
    RadioOff,      // empty ring
    RadioOn,       // filled ring with a check mark
    ChevronDown,   // small chevron pointing down
    CouponCard,    // card with a coloured stub, a dashed tear line and notches
    CouponBg,      // coupon background: variant 0 spent or expired (grey), 1 usable (colour)
    EmojiFace,     // smiling face
    KeyboardKeys,  // keyboard with keys
    DeleteKey,     // backspace key with a cross
    GamePlace,     // game pad on a rounded square
    EmptyTray,     // empty list notice: an open box
    Banner,        // comment banner: speech bubbles on a colour band
    Heart,         // like: variant 0 outline, 1 filled
    Ribbon,        // reward ribbon: variant is the level
    TabPerson,     // tab icons: variant 0 normal, 1 selected
    TabGift,
    TabTasks,
    TabBook,
    TabHeadset,
    TickBox,       // agreement tick: variant 0 empty rounded square, 1 filled with a check mark
    Eye,           // password eye: variant 0 closed (lid with lashes), 1 open
};

struct BundleImage {
    const char* name;
    int width, height;  // points
    Art art;
    int variant;
};

// Levels of the comment ribbon drawn ("qn_tab_ping_gold1" ...): level 1 and the higher ones.
inline constexpr int kRibbonLevels = 5;

inline constexpr BundleImage kBundleImages[] = {
    // Navigation and web pages.
    {"QN_nav_back", 24, 24, Art::BackArrow, 0},
    {"qn_tab_webMore", 24, 24, Art::MoreDots, 0},
    // Avatars, placeholders and empty lists.
    {"qn_noPic", 60, 60, Art::Avatar, 0},
    {"qn_tab_gamePlace", 60, 60, Art::GamePlace, 0},
    {"qn_tab_noPic", 120, 95, Art::EmptyTray, 0},
    // The floating button: docked right, docked left, dragged.
    {"qn_suIcon_right", 30, 60, Art::FloatRight, 0},
    {"qn_suIcon_left", 30, 60, Art::FloatLeft, 0},
    {"qn_suIcon_center", 60, 60, Art::FloatCenter, 0},
    // Payment centre.
    {"qir_pay_titleIcon", 20, 20, Art::TitleIcon, 0},
    {"qir_pay_btnNormalBg", 18, 18, Art::RadioOff, 0},
    {"qir_pay_btnSelectedBg", 18, 18, Art::RadioOn, 0},
    // Folding and menu arrows.
    {"qn_login_subArrow", 16, 16, Art::ChevronDown, 0},
    {"qn_tab_autoArrow", 15, 15, Art::ChevronDown, 0},
    // The server list's timeline point (shown tinted).
    {"qn_tab_serverPoint", 16, 16, Art::RadioOff, 0},
    // Coupons: the claim row's card (stretched between cap insets 36 and 179) and my coupons.
    {"qn_su_couponCellBg", 240, 100, Art::CouponCard, 0},
    {"qn_tab_myCouponBg0", 343, 100, Art::CouponBg, 0},
    {"qn_tab_myCouponBg1", 343, 100, Art::CouponBg, 1},
    // Emoji keyboard and comment bar.
    {"qn_tab_emoji0", 28, 28, Art::EmojiFace, 0},
    {"qn_tab_emoji1", 28, 28, Art::KeyboardKeys, 0},
    {"qn_su_emojiDel", 36, 28, Art::DeleteKey, 0},
    // Comments: banner, like icon by "isgood" (0, 1), reward ribbon by level.
    {"qn_tab_ping_topPic", 375, 120, Art::Banner, 0},
    {"qn_tab_ping_good0", 18, 18, Art::Heart, 0},
    {"qn_tab_ping_good1", 18, 18, Art::Heart, 1},
    {"qn_tab_ping_gold1", 80, 20, Art::Ribbon, 1},
    {"qn_tab_ping_gold2", 80, 20, Art::Ribbon, 2},
    {"qn_tab_ping_gold3", 80, 20, Art::Ribbon, 3},
    {"qn_tab_ping_gold4", 80, 20, Art::Ribbon, 4},
    {"qn_tab_ping_gold5", 80, 20, Art::Ribbon, 5},
    // The user centre's tab bar: normal (0) and selected (1) of each tab.
    {"qn_tabbar_one0", 25, 25, Art::TabPerson, 0},
    {"qn_tabbar_one1", 25, 25, Art::TabPerson, 1},
    {"qn_tabbar_two0", 25, 25, Art::TabGift, 0},
    {"qn_tabbar_two1", 25, 25, Art::TabGift, 1},
    {"qn_tabbar_three0", 25, 25, Art::TabTasks, 0},
    {"qn_tabbar_three1", 25, 25, Art::TabTasks, 1},
    {"qn_tabbar_four0", 25, 25, Art::TabBook, 0},
    {"qn_tabbar_four1", 25, 25, Art::TabBook, 1},
    {"qn_tabbar_five0", 25, 25, Art::TabHeadset, 0},
    {"qn_tabbar_five1", 25, 25, Art::TabHeadset, 1},
    // Login pages: the agreement tick (not ticked, ticked) and the password eye (hidden, shown).
    {"qn_login_tick0", 16, 16, Art::TickBox, 0},
    {"qn_login_tick1", 16, 16, Art::TickBox, 1},
    {"qn_login_eye0", 22, 22, Art::Eye, 0},
    {"qn_login_eye1", 22, 22, Art::Eye, 1},
};

inline constexpr size_t kBundleImageCount = sizeof(kBundleImages) / sizeof(kBundleImages[0]);
inline constexpr int kBundleScales[] = {2, 3};

}  // namespace velto::channel_sdk::bundle_art
