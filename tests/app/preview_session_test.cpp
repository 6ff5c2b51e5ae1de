// The preview's plug-in session: what each job makes the plug-in do, reported as the page sees
// it, and newer settings replacing older ones still queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/tiled_host.h"
#include "core/tiling.h"
#include "preview/frame_image.h"
#include "preview/session.h"
#include "support/test_clip.h"

namespace {

using quenlor::preview::Clip;
using quenlor::preview::Reply;
using quenlor::preview::Session;
using Frames = std::vector<int>;

// Frame reads can be held up, to keep the worker busy while more jobs arrive.
struct Gate {
    // Guards closed. The tests poll waiting without taking it, which is why waiting is atomic.
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    std::atomic<bool> waiting{false};
    // Called for each has_frame. It copies closed into waiting under the lock before it blocks, so
    // a test that sees waiting true knows the reader is held until set(false).
    void pass() {
        std::unique_lock<std::mutex> lock(m);
        waiting = closed;
        cv.wait(lock, [&] { return !closed; });
        waiting = false;
    }
    // The flag changes under the lock so a reader about to wait cannot miss it. The notification
    // comes after the unlock, so the woken thread can take the mutex at once.
    void set(bool c) {
        {
            std::lock_guard<std::mutex> lock(m);
            closed = c;
        }
        cv.notify_all();
    }
};

// Runs the plug-in at QUENLOR_PLUGIN_PATH over a twelve-frame clip whose has_frame goes through
// the gate. The settings start at the defaults of the plug-in's own record, and tests alter copies
// of them.
class PreviewSession : public ::testing::Test {
protected:
    explicit PreviewSession(quenlor::preview::RenderFunction render = {}) {
        auto clip = std::make_unique<quenlor::testing::MemoryClip>(48, 32, 12);
        clip->fill_noisy(11);
        Clip c;
        c.source = std::move(clip);
        // The lambda keeps this, so the fixture must outlive the session. Its limit of 12 has to
        // stay equal to the clip's length above.
        c.has_frame = [this](int n) {
            gate.pass();
            return n < 12;
        };
        session = std::make_unique<Session>(QUENLOR_PLUGIN_PATH, std::move(c), std::move(render));
        const FILTER_DLL& r = session->record();
        track.assign(r.track_default, r.track_default + r.track_n);
        check.assign(r.check_default, r.check_default + r.check_n);
    }

    // Declared before session and so destroyed after it: the session's clip calls gate.pass()
    // through has_frame.
    Gate gate;
    std::unique_ptr<Session> session;
    std::vector<int> track, check;
};

TEST_F(PreviewSession, ReportsWhatEachFrameFetched) {
    const Reply first = session->start(track, check);
    ASSERT_EQ(first.status, 200) << first.error;
    // With the default settings, showing frame n takes frames up to n + 3: here 0 to 3, then only
    // frame 4 for frame 1, and frame 5 for frame 2.
    EXPECT_EQ(first.view->fetched, (Frames{0, 1, 2, 3}));
    EXPECT_EQ(session->show(1).view->fetched, (Frames{4})) << "stepping on reuses the cache";
    EXPECT_EQ(session->show(1).view->fetched, Frames{}) << "the same frame again comes from the cache";
    // The plug-in's button empties the cache and asks for the frame again.
    const Reply reset = session->message(WM_COMMAND, 40001, 0);
    EXPECT_EQ(reset.result, TRUE);
    // The view is still on frame 1, so with the cache empty its whole window 0 to 4 is read again.
    EXPECT_EQ(reset.view->fetched, (Frames{0, 1, 2, 3, 4}));
    EXPECT_EQ(session->state().controls.size(), 1u);
    // Keys reach the owner window, which moves on.
    const Reply key = session->message(WM_KEYDOWN, 0x27, 1);
    EXPECT_EQ(key.result, FALSE);
    EXPECT_EQ(key.view->frame, 2);
    EXPECT_EQ(key.view->fetched, (Frames{5}));
    // A frame past the end is held to the last one, 11 of 12.
    EXPECT_EQ(session->show(99).view->frame, 11);
}

TEST_F(PreviewSession, PlugInCallsStayOnOneThread) {
    session->start(track, check);
    std::vector<std::future<Reply>> replies;
    for (int i = 0; i < 8; ++i)
        replies.push_back(std::async(std::launch::async, [&, i] {
            // Each thread changes its own copy; track itself is only read while they run.
            std::vector<int> t = track;
            t[1] = i;
            // Of the eight requests, 0, 3 and 6 show a frame, 1, 4 and 7 change settings, and 2
            // and 5 press the button.
            return i % 3 == 0 ? session->show(i) : i % 3 == 1 ? session->change_settings(t, check)
                                                             : session->message(WM_COMMAND, 40001, 0);
        }));
    for (auto& r : replies) EXPECT_EQ(r.get().status, 200);
    const Session::State st = session->state();
    // Without this the zero below would also hold if the plug-in had never called a service.
    EXPECT_GT(st.service_calls, 0);
    EXPECT_EQ(st.service_calls_off_worker, 0);
}

TEST_F(PreviewSession, SettingsChangeTheFilteredPictureOnly) {
    const Reply first = session->start(track, check);
    std::vector<int> strong = track;
    strong[1] = 20;
    const Reply changed = session->change_settings(strong, check);
    ASSERT_EQ(changed.status, 200) << changed.error;
    EXPECT_EQ(changed.view->fetched, (Frames{0, 1, 2, 3})) << "func_update empties the cache";
    // The pictures are compared by content through the pointers, since two views may hold separate
    // copies of the same pixels.
    EXPECT_EQ(*changed.view->original_rgba, *first.view->original_rgba);
    EXPECT_NE(*changed.view->filtered_rgba, *first.view->filtered_rgba);
    EXPECT_EQ(session->state().track, strong);

    std::vector<int> out_of_range = track;
    out_of_range[1] = 999;
    session->change_settings(out_of_range, check);
    EXPECT_EQ(session->state().track[1], 20) << "values are held to the record's range";
    // A settings list has to match the record's length. A wrong length is refused, while a single
    // value out of range is clamped.
    EXPECT_EQ(session->change_settings({1, 2}, check).status, 400);
}

TEST_F(PreviewSession, NewerSettingsReplaceQueuedOnes) {
    session->start(track, check);
    // The gate closes before show(3) is asked for. Only frames 0 to 3 are cached, so that request
    // has to read further and gets stuck, which keeps the worker busy while the settings arrive.
    gate.set(true);
    auto busy = std::async(std::launch::async, [&] { return session->show(3); });
    while (!gate.waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<int> a = track, b = track;
    a[1] = 5;
    b[1] = 15;
    // The wait that follows makes sure this request is queued before the newer one is sent;
    // otherwise the two threads could arrive in either order.
    auto older = std::async(std::launch::async, [&] { return session->change_settings(a, check); });
    while (session->queued() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto newer = std::async(std::launch::async, [&] { return session->change_settings(b, check); });
    // The newer request joins the queued one instead of queueing behind it.
    while (session->state().superseded < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(session->queued(), 1u);
    // The gate has to open before any get(), because the requests finish only once the held frame
    // read returns.
    gate.set(false);
    const Reply r1 = older.get(), r2 = newer.get();
    busy.get();
    ASSERT_TRUE(r1.view && r2.view);
    // Equal serials show that one run of the plug-in answered both callers, the older one
    // receiving the newer picture.
    EXPECT_EQ(r1.view->serial, r2.view->serial);
    EXPECT_EQ(session->state().track[1], 15);
}

TEST_F(PreviewSession, EditsChangeOnlyTheControlsTheyName) {
    session->start(track, check);
    using quenlor::preview::Edit;
    const long long seen = session->version();
    // Two pages, each with the values it was shown: neither undoes the other's change.
    ASSERT_EQ(session->edit({Edit{false, 1, 4}}).status, 200);
    // An Edit holds whether it is a check, the index and the value. This one leaves out track 1,
    // so the 4 set before must survive.
    ASSERT_EQ(session->edit({Edit{false, 2, 16}, Edit{true, 0, 1}}).status, 200);
    const Session::State st = session->state();
    EXPECT_EQ((std::vector<int>{st.track[1], st.track[2], st.check[0]}), (std::vector<int>{4, 16, 1}));
    // A timeout of zero makes this a plain look at the version, without waiting for a later
    // change.
    EXPECT_GT(session->wait_change(seen, std::chrono::milliseconds(0)), seen) << "every change moves the version";
    EXPECT_EQ(session->edit({Edit{false, 1, 999}}).status, 200);
    // The control stood at 4, so 20 shows that 999 was clamped to the upper end and not ignored.
    EXPECT_EQ(session->state().track[1], 20) << "values are held to the record's range";
    // An index outside the record is an error, because there is no control to hold it to.
    EXPECT_EQ(session->edit({Edit{false, 13, 1}}).status, 400);
    EXPECT_EQ(session->edit({Edit{true, -1, 1}}).status, 400);

    // Edits queued behind a busy worker add up, the later for one control winning.
    gate.set(true);
    auto busy = std::async(std::launch::async, [&] { return session->show(3); });
    while (!gate.waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto first = std::async(std::launch::async, [&] { return session->edit({Edit{false, 1, 7}, Edit{false, 3, 5}}); });
    while (session->queued() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto second = std::async(std::launch::async, [&] { return session->edit({Edit{false, 1, 9}}); });
    while (session->state().superseded < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.set(false);
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
    busy.get();
    // Track 1 takes 9 from the second request, and track 3 keeps 5 from the first, so merging
    // works control by control.
    EXPECT_EQ((std::vector<int>{session->state().track[1], session->state().track[3]}), (std::vector<int>{9, 5}));
}

// A render that goes through the clip with the preview's plug-in until it is told to stop.
class PreviewRender : public PreviewSession {
protected:
    // The base only receives the function here; the members it uses are built afterwards and
    // destroyed before the session. A test therefore has to see its render end before it returns.
    PreviewRender()
        : PreviewSession([this](quenlor::engine::ClipRunner& runner, const std::vector<int>& t, const std::vector<int>&,
                                const std::string& target, const std::function<bool(int, int)>& progress) {
              quenlor::app::PluginHost& host = runner.host();
              rendered_with = t;
              rendered_to = target;
              // Like a run, with a clip of its own.
              quenlor::testing::MemoryClip other(48, 32, 12);
              other.fill_noisy(99);
              // The clip lives only for this call, so the session has to put its own source back
              // before it uses the host again.
              host.set_source(&other);
              host.update();
              // Goes round the twelve frames without end. It leaves by the exception when progress
              // returns false, or after frame 11 once finish is set.
              for (int n = 0;; n = (n + 1) % 12) {
                  host.process(n);
                  if (!progress(n + 1, 12)) throw quenlor::app::HostError("stopped; no output written");
                  if (n == 11 && finish) return;
              }
          }) {}

    // Polls without a time limit, so the state waited for has to last. Running does, because the
    // render loops until it is told to stop or finish.
    void wait_for(quenlor::preview::RenderStatus::State s) {
        while (session->state().render.state != s) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::atomic<bool> finish{false};
    // Written by the render without a lock, so the test reads it only after the session has
    // reported the render's end.
    std::vector<int> rendered_with;
    std::string rendered_to;
};

TEST_F(PreviewRender, RunsAloneCanBeStoppedAndLeavesThePreviewAsItWas) {
    track[1] = 17;
    session->start(track, check);
    const Reply before = session->show(4);
    ASSERT_EQ(session->render("out.mkv").status, 200);
    wait_for(quenlor::preview::RenderStatus::kRunning);
    while (session->state().render.done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(session->show(5).status, 409) << "the plug-in is busy rendering";
    EXPECT_EQ(session->render("again.mkv").status, 409);
    // The next progress call returns false, the render throws, and the text of that exception
    // becomes the message checked below.
    session->cancel_render();
    wait_for(quenlor::preview::RenderStatus::kCancelled);
    EXPECT_EQ(rendered_with, track);
    EXPECT_EQ(rendered_to, "out.mkv");
    EXPECT_EQ(session->state().render.message, "stopped; no output written");
    // Back on the preview's clip, analysed afresh.
    const Reply after = session->show(4);
    ASSERT_EQ(after.status, 200) << after.error;
    EXPECT_EQ(after.view->fetched, Frames{}) << "the frame was shown again when the render ended";
    EXPECT_EQ(*after.view->filtered_rgba, *before.view->filtered_rgba);
    // Frame 4 left 0 to 7 in the cache, so frame 5 needs only frame 8.
    EXPECT_EQ(session->show(5).view->fetched, (Frames{8}));

    // Set before the render starts, so one pass over the clip ends it normally.
    finish = true;
    ASSERT_EQ(session->render("out.mkv").status, 200);
    wait_for(quenlor::preview::RenderStatus::kDone);
}

}  // namespace


namespace {

// A clip taller than the plug-in takes is filtered in tiles: the view is the tiled runner's
// output, the window's fetches are told once, and the plug-in's cache reset reaches the tiles.
TEST(PreviewSessionTall, FiltersAClipTallerThanThePluginTakesInTiles) {
    constexpr int w = 48, h = 576, frames = 8;
    auto clip = std::make_unique<quenlor::testing::MemoryClip>(w, h, frames);
    clip->fill_noisy(5);
    // The reference stays good when the pointer is moved into the session's clip later, since the
    // object itself does not move.
    quenlor::testing::MemoryClip& pictures = *clip;
    quenlor::app::TiledHost tiled(QUENLOR_PLUGIN_PATH, quenlor::app::plan_tiles(h));
    tiled.set_source(&pictures);
    tiled.init();
    tiled.update();
    quenlor::preview::RgbaConverter rgba(w, h);
    // The expected pictures are made in the order the session will show them, frame 0 and then 1,
    // because the plug-in carries its cache from one to the next.
    const std::string expected0 = rgba.convert(tiled.process(0), tiled.max_w());
    const std::string expected1 = rgba.convert(tiled.process(1), tiled.max_w());
    tiled.exit();

    Clip c;
    c.source = std::move(clip);
    Session session(QUENLOR_PLUGIN_PATH, std::move(c));
    const FILTER_DLL& r = session.record();
    const Reply first = session.start({r.track_default, r.track_default + r.track_n},
                                      {r.check_default, r.check_default + r.check_n});
    ASSERT_EQ(first.status, 200) << first.error;
    EXPECT_EQ(first.view->fetched, (Frames{0, 1, 2, 3}));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both pictures, each 48 * 576 * 4
    // = 110592 bytes.
    EXPECT_TRUE(*first.view->filtered_rgba == expected0);
    const Reply next = session.show(1);
    EXPECT_EQ(next.view->fetched, (Frames{4}));
    EXPECT_TRUE(*next.view->filtered_rgba == expected1);
    const Reply reset = session.message(WM_COMMAND, 40001, 0);
    EXPECT_EQ(reset.view->fetched, (Frames{0, 1, 2, 3, 4}));
    EXPECT_TRUE(*reset.view->filtered_rgba == expected1);
}

// A source decoding through to a far frame tells the session, whose state carries it while
// the frame is on its way, and no longer once it is there.
TEST(PreviewSessionDecoding, TheStateTellsADecodingThroughWhileItRuns) {
    auto clip = std::make_unique<quenlor::testing::MemoryClip>(48, 32, 12);
    clip->fill_noisy(3);
    std::function<void(int, int)> tell;
    // Stays null until start has finished, so the frame reads of the first view do not set off the
    // pretended decoding. It and the other captured locals are declared before the session that
    // uses them.
    Session* session = nullptr;
    std::vector<int> during;
    Clip c;
    c.source = std::move(clip);
    c.watch_decoding = [&tell](std::function<void(int, int)> progress) { tell = std::move(progress); };
    c.has_frame = [&](int n) {
        // Acts once, on the first frame from 10 on. Showing frame 8 asks that far ahead, since its
        // window reaches 11.
        if (n >= 10 && during.empty() && session != nullptr) {
            tell(n, 7);
            // The state is read from inside a frame read, so state() must not wait for the job in
            // progress or the test would hang.
            const Session::State st = session->state();
            during = {st.decoding_to, st.decoding_at};
            // A target of -1 means no decoding is under way, as the checks below expect.
            tell(-1, 0);
        }
        return n < 12;
    };
    Session s(QUENLOR_PLUGIN_PATH, std::move(c));
    ASSERT_TRUE(tell) << "the session gave the clip nothing to tell it with";
    const FILTER_DLL& r = s.record();
    ASSERT_EQ(s.start({r.track_default, r.track_default + r.track_n}, {r.check_default, r.check_default + r.check_n}).status,
              200);
    EXPECT_EQ(s.state().decoding_to, -1);
    session = &s;
    const long long before = s.version();
    ASSERT_EQ(s.show(8).status, 200);
    ASSERT_EQ(during.size(), 2u);
    EXPECT_GE(during[0], 10);
    EXPECT_EQ(during[1], 7);
    EXPECT_EQ(s.state().decoding_to, -1);
    EXPECT_GT(s.version(), before + 1) << "the pages hear of each step";
}

}  // namespace
