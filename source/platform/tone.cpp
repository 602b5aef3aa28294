#include "platform/tone.h"

#include <alsa/asoundlib.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr int chunk_frames = tone_sample_rate / 100;  // 10 ms: how soon a stop is heard
constexpr unsigned device_latency_us = 60000;
constexpr std::int16_t amplitude = 6000;

struct player {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<tone> queue;
    std::int64_t queued_ms = 0;    // the sum of the queue
    std::int64_t sounding_ms = 0;  // what is left of the tone in the player's hands
    std::uint64_t stops = 0;       // counts tone_stop calls, so the player notices one between chunks
    bool busy = false;             // the player holds a tone or is letting the device run out
    bool quit = false;
    std::thread thread;

    ~player() { finish(); }
    void finish();
};

player& the_player() {
    static player p;
    return p;
}

// The sound library reports its failures on the standard error, which is the user's screen.
void quiet_sound_errors(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* open_device() {
    snd_lib_error_set_handler(quiet_sound_errors);
    snd_pcm_t* pcm = nullptr;
    // Opened without waiting, so a device held by another program fails at once instead of hanging.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    if (snd_pcm_nonblock(pcm, 0) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, tone_sample_rate, 1,
                           device_latency_us) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// Writes a whole buffer, riding over underruns; false when the device has failed.
bool write_frames(snd_pcm_t* pcm, const std::vector<std::int16_t>& frames) {
    std::size_t done = 0;
    while (done < frames.size()) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, frames.data() + done, frames.size() - done);
        if (n < 0) {
            if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

enum class outcome { played, stopped, failed };

// Plays one tone in chunks, looking for a stop between them.
outcome play_tone(player& p, snd_pcm_t* pcm, const tone& t, std::uint64_t stops) {
    std::int64_t frames_left = static_cast<std::int64_t>(t.milliseconds) * tone_sample_rate / 1000;
    bool audible = t.hertz > 0 && t.hertz < tone_sample_rate / 2;
    double phase = 0, step = audible ? static_cast<double>(t.hertz) / tone_sample_rate : 0;
    std::vector<std::int16_t> chunk;
    while (frames_left > 0) {
        {
            std::lock_guard guard(p.lock);
            if (p.stops != stops || p.quit) return outcome::stopped;
            p.sounding_ms = frames_left * 1000 / tone_sample_rate;
        }
        chunk.assign(static_cast<std::size_t>(std::min<std::int64_t>(frames_left, chunk_frames)), 0);
        for (auto& sample : chunk) {
            if (audible) sample = phase < 0.5 ? amplitude : -amplitude;
            phase += step;
            if (phase >= 1) phase -= 1;
        }
        if (!write_frames(pcm, chunk)) return outcome::failed;
        frames_left -= static_cast<std::int64_t>(chunk.size());
    }
    return outcome::played;
}

void drop_queue(player& p) {
    p.queue.clear();
    p.queued_ms = 0;
}

void run_player(player& p) {
    snd_pcm_t* pcm = nullptr;
    std::unique_lock guard(p.lock);
    for (;;) {
        p.changed.wait(guard, [&] { return p.quit || !p.queue.empty(); });
        if (p.quit) break;
        tone t = p.queue.front();
        p.queue.pop_front();
        p.queued_ms -= t.milliseconds;
        p.sounding_ms = t.milliseconds;
        p.busy = true;
        std::uint64_t stops = p.stops;
        guard.unlock();

        if (!pcm) pcm = open_device();
        outcome result = pcm ? play_tone(p, pcm, t, stops) : outcome::failed;
        if (result == outcome::stopped) snd_pcm_drop(pcm);

        guard.lock();
        p.sounding_ms = 0;
        if (result == outcome::failed) drop_queue(p);
        if (p.queue.empty() && pcm) {
            // The tune is over: let the device play out what it holds, then give it back.
            guard.unlock();
            if (result == outcome::played) snd_pcm_drain(pcm);
            snd_pcm_close(pcm);
            pcm = nullptr;
            guard.lock();
        }
        if (p.queue.empty()) {
            p.busy = false;
            p.changed.notify_all();
        }
    }
    guard.unlock();
    if (pcm) {
        snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
    }
}

void player::finish() {
    {
        std::lock_guard guard(lock);
        if (!thread.joinable()) return;
        quit = true;
        drop_queue(*this);
        changed.notify_all();
    }
    thread.join();
    std::lock_guard guard(lock);
    quit = false;
    busy = false;
    snd_config_update_free_global();
}

void start_player(player& p) {
    // The player takes no signal: they are the main loop's to handle.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    p.thread = std::thread(run_player, std::ref(p));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}
}  // namespace

void tone_play(std::span<const tone> tones) {
    if (tones.empty()) return;
    auto& p = the_player();
    std::lock_guard guard(p.lock);
    if (!p.thread.joinable()) start_player(p);
    for (const auto& t : tones) {
        if (t.milliseconds <= 0) continue;
        p.queue.push_back(t);
        p.queued_ms += t.milliseconds;
    }
    p.changed.notify_all();
}

void tone_stop() {
    auto& p = the_player();
    std::lock_guard guard(p.lock);
    ++p.stops;
    drop_queue(p);
}

std::int64_t tone_pending_milliseconds() {
    auto& p = the_player();
    std::lock_guard guard(p.lock);
    return p.queued_ms + p.sounding_ms;
}

void tone_wait() {
    auto& p = the_player();
    std::unique_lock guard(p.lock);
    p.changed.wait(guard, [&] { return p.queue.empty() && !p.busy; });
}

void tone_shutdown() {
    the_player().finish();
}
