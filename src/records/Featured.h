#pragma once
// The featured-page reply: ads, rankings and special lists, every key optional.
// Threads: plain values, any thread; a value belongs to whoever holds it.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "records/Game.h"

namespace apifox {

// Nothing is required, so any element (even null or a string) reads as an empty ad.
struct Ad {
    std::optional<std::string> action;
    std::optional<std::string> ad_id;
    std::optional<std::string> attach_id;
    std::optional<std::string> desc;
    std::optional<std::string> device;
    std::optional<std::string> group_id;
    std::optional<std::string> icon;
    std::optional<std::string> id;
    std::optional<std::string> needlogin;
    std::optional<std::string> order_num;
    std::optional<std::string> target;
    std::optional<std::string> title;
    std::optional<std::string> version;
};

struct SpecialList {
    std::optional<std::string> banner;
    std::int64_t commentcount = 0;
    std::optional<std::string> count;
    std::optional<std::string> desc;
    std::optional<std::string> icon;
    std::optional<std::string> id;
    std::optional<std::string> name;
};

struct Featured {
    std::optional<std::vector<Ad>> ads_index_gamedetail;
    std::optional<std::vector<Ad>> ads_index_left;
    std::optional<std::vector<Game>> game_list_action;
    std::optional<std::vector<Game>> game_list_fight;
    std::optional<std::vector<Game>> game_list_hot;
    std::optional<std::vector<Game>> game_list_new;
    std::optional<std::vector<Game>> game_list_racing;
    std::optional<std::vector<Game>> game_list_recommend;
    std::optional<std::vector<Game>> game_list_shoot;
    std::optional<std::vector<Game>> game_list_totalhot;
    std::optional<Game> game_top;
    std::optional<std::vector<SpecialList>> special_list;
};

void from_json(const nlohmann::json& j, Ad& ad);
void from_json(const nlohmann::json& j, SpecialList& s);
void from_json(const nlohmann::json& j, Featured& f);

}  // namespace apifox
