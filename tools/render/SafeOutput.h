#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

/** How the renderer writes a file: checked for what it may overwrite, written to a
    hidden temporary file beside it, every write and the data on the disk checked,
    and moved into place in one step. */
namespace render
{
    /** Why a tool may not write `output`: a folder, something that is not a regular
        file (a device, a pipe), a read-only file, a file in no folder, or one of
        `inputs` under any name (a link, another spelling of its path). Nothing
        when `output` is a new name or a regular file the user may write. */
    std::optional<juce::String> outputProblem (const juce::File& output, const juce::Array<juce::File>& inputs);

    /** Writes a file the way the renderer writes its outputs, or says why it did not:
        refused where outputProblem() says so; otherwise `write` fills a hidden
        temporary file beside it (the stream is its own to keep or close; removed
        on a stop by signal, see removeTemporaryOutputOnSignals()), every write and
        the data on the disk are checked, and it is moved over `file` in one step,
        with `file`'s permissions when it exists. Nothing else is touched on failure. */
    std::optional<juce::String> writeOutputFile (const juce::File& file, const juce::Array<juce::File>& inputs,
                                                 const std::function<bool (std::unique_ptr<juce::OutputStream>)>& write);

    /** Makes SIGINT, SIGTERM and SIGHUP remove a render's temporary output before the process ends. */
    void removeTemporaryOutputOnSignals();

    /** Whether two paths name the same file (also through links). */
    bool sameFile (const juce::File& a, const juce::File& b);

    /** Whether the file's data reached the disk and it holds the expected bytes. */
    bool isOnDiskWhole (const juce::File& f, juce::int64 expectedLength);

    /** Where a render is written before it is moved into place: beside the
        target, hidden, and named neither like the target nor like any audio
        file (a later `*.wav` never picks it up), short whatever the target's
        name (a name near the file-name limit still works). */
    juce::File temporaryBeside (const juce::File& target);

    /** Passes writes on to the file and remembers whether any failed, so that a
        short file is never taken for a whole one. */
    class CheckedFileOutput final : public juce::OutputStream
    {
    public:
        struct Outcome
        {
            bool failed = false;
            juce::int64 length = 0; // bytes the file should hold
        };

        CheckedFileOutput (std::unique_ptr<juce::FileOutputStream> s, Outcome& o) : out (std::move (s)), outcome (o) {}
        ~CheckedFileOutput() override { flush(); }

        void flush() override
        {
            out->flush();
            note (true);
        }

        juce::int64 getPosition() override { return out->getPosition(); }
        bool setPosition (juce::int64 pos) override { return note (out->setPosition (pos)); }
        bool write (const void* data, size_t bytes) override { return note (out->write (data, bytes)); }

    private:
        bool note (bool ok)
        {
            if (! ok || out->getStatus().failed())
                outcome.failed = true;

            outcome.length = std::max (outcome.length, out->getPosition());
            return ! outcome.failed;
        }

        std::unique_ptr<juce::FileOutputStream> out;
        Outcome& outcome;
    };

    /** Owns the temporary output file: removes it unless it has been moved into place
        (also when the process is stopped by a signal, see removeTemporaryOutputOnSignals()). */
    class PendingOutput
    {
    public:
        explicit PendingOutput (const juce::File& f);
        ~PendingOutput();

        const juce::File& getFile() const { return file; }

        /** Moves the file over `target` in one step, with `target`'s permissions when it exists. */
        std::optional<juce::String> commitTo (const juce::File& target);

    private:
        juce::File file;
        bool committed = false;
        int slot = -1;
    };
}
