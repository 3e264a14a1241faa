/*
 * Turns one batch command into one job per input file, each a copy of the shared options with its
 * own input and output, and looks for jobs whose outputs would overwrite an input or each other.
 */
#include "tools/render/Render.h"

#include "tools/render/RenderPass.h"
#include "tools/render/SafeOutput.h"

namespace render
{
    std::vector<Options> batchJobs (const Options& o)
    {
        std::vector<Options> jobs;

        for (const auto& in : o.inputs)
        {
            Options job = o;
            job.inputs.clear();
            job.input = in;

            // FLAC stays FLAC; everything else (and float output) becomes WAV.
            const bool flac = isFlac (in) && ! o.floatOutput;
            job.output = o.outDir.getChildFile (in.getFileNameWithoutExtension() + (flac ? ".flac" : ".wav"));
            jobs.push_back (job);
        }

        return jobs;
    }

    std::optional<juce::String> batchCollision (const std::vector<Options>& jobs)
    {
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            const auto& job = jobs[i];

            // The job's own input is among those compared, so rendering a file onto itself is
            // refused too.
            for (const auto& other : jobs)
                if (job.output == other.input || sameFile (job.output, other.input))
                    return job.input.getFullPathName() + " would be rendered over the input " + other.input.getFullPathName();

            // Looking only at earlier jobs tests each pair once: a/x.wav and b/x.mp3 both give
            // x.wav and collide here.
            for (size_t j = 0; j < i; ++j)
                if (job.output == jobs[j].output || sameFile (job.output, jobs[j].output))
                    return jobs[j].input.getFullPathName() + " and " + job.input.getFullPathName() + " would both be rendered to "
                           + job.output.getFullPathName();
        }

        return std::nullopt;
    }
}
