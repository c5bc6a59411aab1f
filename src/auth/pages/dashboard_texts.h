#pragma once
// Every fixed text of the signed-in pages, in English and German. The entries are HTML as they
// stand (they hold no user data) and are never escaped.
#include "auth/pages/cookies.h"

namespace quarn::pages {

struct DashboardTexts {
  const char* nav_overview;
  const char* nav_scans;
  const char* download_app;
  const char* sign_out;
  const char* tile_repositories;
  const char* tile_scans;
  const char* tile_critical;
  const char* tile_high_note;
  const char* tile_files_watched;
  const char* risk_mix;
  const char* risk_by_repository;
  const char* critical_high_hint;
  const char* files_unit;
  const char* level_critical;
  const char* level_high;
  const char* level_medium;
  const char* level_low;
  const char* stat_files;
  const char* stat_contributors;
  const char* stat_fix_commits;
  const char* stat_changed_with_tests;
  const char* stat_knowledge_risk;
  const char* since_previous_scan;
  const char* compared_to;
  const char* got_worse;
  const char* improved;
  const char* nothing_worse;
  const char* tag_new;
  const char* tag_resolved;
  const char* code_health;
  const char* max_nesting;
  const char* branch_points;
  const char* lines;
  const char* worst_function;
  const char* safe_to_change;
  const char* changed_with_test;
  const char* test_change_share;
  const char* no_test_file;
  const char* tests_inside;
  const char* owner_share_of;
  const char* owner_last_commit;
  const char* owner_single;
  const char* months_ago;
  const char* recent_scans;
  const char* view_all;
  const char* all_scans;
  const char* no_scans_yet;
  const char* commits_unit;
  const char* tag_all_files;
  const char* just_now;
  const char* menu_language;
  const char* menu_settings;
  const char* settings_title;
  const char* tab_account;
  const char* account_subtitle;
  const char* prefs_subtitle;
  const char* display_name;
  const char* save;
  const char* email;
  const char* sign_in_method;
  const char* method_password;
  const char* method_google;
  const char* tab_preferences;
  const char* prefs_language;
  const char* appearance;
  const char* appearance_dark;
  const char* tab_data;
  const char* data_subtitle;
  const char* download_my_data;
  const char* download_my_data_hint;
  const char* delete_account;
  const char* delete_account_warning;
  const char* confirm_with_password;
  const char* confirm_with_email;
  const char* delete_my_account;
  const char* unconfirmed_banner;
  const char* send_link;
  const char* close;
  // The severity words after a count, read by assistive technology where only a colour tells the
  // counts of a scan row apart ("2 critical, 3 high, 16 medium, 56 low").
  const char* count_critical;
  const char* count_high;
  const char* count_medium;
  const char* count_low;
};

// The instance of the page's language.
const DashboardTexts& dashboard_texts(Lang lang);

}  // namespace quarn::pages
