// The program's imports (web_page.h): each hands its call on to the page's
// script, Module.page (web/program.js and the parts it gathers), which owns the canvas, the keys, the
// audio and the storage. Only numbers and UTF-8 texts cross here.
mergeInto(LibraryManager.library, {
  sq_page_now: function () {
    return performance.now() / 1000;
  },
  sq_page_time_of_day: function () {
    return Module.page.timeOfDay();
  },
  sq_page_next_key: function (key, keyCapacity, code, codeCapacity) {
    var k = Module.page.nextKey();
    if (!k) return -1;
    stringToUTF8(k.key, key, keyCapacity);
    stringToUTF8(k.code, code, codeCapacity);
    return k.mods;
  },
  sq_page_wait: function (seconds) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.wait(seconds, wakeUp);
    });
  },
  sq_page_show: function (rgba, width, height, top, rows) {
    Module.page.show(HEAPU8.subarray(rgba, rgba + width * rows * 4), width, height, top, rows);
  },
  sq_page_audio_rate: function () {
    return Module.page.audioRate();
  },
  sq_page_audio_ready: function () {
    return Module.page.audioReady() ? 1 : 0;
  },
  sq_page_audio: function (samples, count) {
    Module.page.audio(HEAPF32.subarray(samples >> 2, (samples >> 2) + count));
  },
  sq_page_store_read: function (name, bytesOut) {
    var file = UTF8ToString(name);
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.storeRead(file).then(function (bytes) {
        if (typeof bytes === 'number') {
          wakeUp(bytes);
          return;
        }
        var copy = _malloc(Math.max(bytes.length, 1));
        HEAPU8.set(bytes, copy);
        HEAP32[bytesOut >> 2] = copy;
        wakeUp(bytes.length);
      });
    });
  },
  sq_page_store_read__deps: ['malloc'],
  sq_page_store_write: function (name, bytes, length) {
    var file = UTF8ToString(name);
    var copy = HEAPU8.slice(bytes, bytes + length);
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.storeWrite(file, copy).then(wakeUp);
    });
  },
  sq_page_lock: function (name, seconds) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.lock(UTF8ToString(name), seconds, wakeUp);
    });
  },
  sq_page_unlock: function (id) {
    Module.page.unlock(id);
  },
  sq_page_option: function (name) {
    return Module.page.option(UTF8ToString(name)) ? 1 : 0;
  },
  sq_page_replay_to_watch: function () {
    var text = Module.page.replayToWatch();
    if (text === null) return 0;
    var size = lengthBytesUTF8(text) + 1;
    var copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
  },
  sq_page_replay_to_watch__deps: ['malloc'],
  sq_page_asking: function (asking) {
    Module.page.asking(asking !== 0);
  },
  sq_page_text: function (text, graphics, askingRow) {
    Module.page.text(UTF8ToString(text), graphics !== 0, askingRow);
  },
  sq_page_daily_date: function () {
    var text = Module.page.dailyDate() || '';
    var size = lengthBytesUTF8(text) + 1;
    var copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
  },
  sq_page_daily_date__deps: ['malloc'],
  sq_page_standard_board: function () {
    return Module.page.standardBoard();
  },
  sq_page_board_played: function (number) {
    Module.page.boardPlayed(number);
  },
  sq_page_replay_line: function (line) {
    Module.page.replayLine(UTF8ToString(line));
  },
  sq_page_ended: function (status, replay, message) {
    Module.page.ended(status, UTF8ToString(replay), UTF8ToString(message));
  },
});
