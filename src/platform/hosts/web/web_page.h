// What the page provides to the program: the functions of web_imports.js,
// which hand each call on to the page's scripts (Module.page, web/program.js).
#pragma once
#include <cstdint>

extern "C" {

// The page's steady clock (performance.now), in seconds.
double sq_page_now();
// Seconds since local midnight, from the browser's clock.
double sq_page_time_of_day();
// The oldest key-down event not yet taken: its KeyboardEvent key and code
// (UTF-8, cut to the capacities) and its modifiers as bits (SQ_MOD_*), or -1
// when none is waiting.
int sq_page_next_key(char* key, int keyCapacity, char* code, int codeCapacity);
// Gives the thread back to the browser until a key or other input arrives,
// or `seconds` have passed (a negative `seconds`: until input alone).
// Asynchronous: the program's stack is kept.
void sq_page_wait(double seconds);
// Shows a picture of width x height pixels of which rows top to top + rows
// - 1 changed: `rgba` holds those rows, four RGBA bytes a pixel. A change of
// size comes with every row.
void sq_page_show(const std::uint32_t* rgba, int width, int height, int top, int rows);
// The sample rate of the page's audio output.
int sq_page_audio_rate();
// Whether the page's audio output takes samples yet: its player loads after
// the program starts, and what is handed over before then is not heard.
int sq_page_audio_ready();
// Mono samples for the page's audio output, to play after those before.
void sq_page_audio(const float* samples, int count);
// A stored file's bytes: their length with *bytes set to a malloc'd copy, or
// -1 when there is no such file, -2 when its stored form cannot be read.
// Asynchronous, like sq_page_wait.
int sq_page_store_read(const char* name, char** bytes);
// Replaces a stored file's bytes in one step, returning once they are on the
// disk: 0, or -1 when the browser has no room for them, -2 when storage
// cannot be written at all. Asynchronous.
int sq_page_store_write(const char* name, const char* bytes, int length);
// Waits up to `seconds` for the page's lock of that name, which every tab of
// the page honours: a lock number above 0, or 0 when another tab kept it.
// Asynchronous, like sq_page_wait.
int sq_page_lock(const char* name, double seconds);
void sq_page_unlock(int lock);
// Whether the page's option of that name is on ("arrows").
int sq_page_option(const char* name);
// The replay the page was asked to show (a malloc'd text), or null to play.
char* sq_page_replay_to_watch();
// Whether the game is asking a question (a line is being typed): the page
// brings up a phone's keyboard only then.
void sq_page_asking(int asking);
// The console's characters as text (UTF-8), row after row, each ended by a
// line feed: the text screen's 25 rows or the graphics screen's 30
// (`graphics` 1); `askingRow`, when not 0, is the row a question is typed on.
void sq_page_text(const char* text, int graphics, int askingRow);
// The date of the board to play ("YYYY-MM-DD"), or "" for the player's own
// board; the caller frees it.
char* sq_page_daily_date();
// The number of the standard board to play (0-65535), or -1 for the board
// the clock gives.
int sq_page_standard_board();
// A standard game has finished on the numbered board `number`.
void sq_page_board_played(int number);
// One line of the replay being recorded, as soon as it is made (no line feed).
void sq_page_replay_line(const char* line);
// The program has ended: its exit status, the replay of the run (empty when
// it was itself a replay) and a line for the player (may be empty).
void sq_page_ended(int status, const char* replay, const char* message);
}

namespace sq {
// Modifier bits of sq_page_next_key.
inline constexpr int SQ_MOD_SHIFT = 1, SQ_MOD_CTRL = 2, SQ_MOD_ALT = 4, SQ_MOD_ALT_GRAPH = 8, SQ_MOD_CAPS_LOCK = 16,
                     SQ_MOD_NUM_LOCK = 32;
}  // namespace sq
