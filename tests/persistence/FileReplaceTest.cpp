// Putting a finished file in another's place: on success the target holds the new
// bytes and the replacement is gone; on any failure the target is exactly as it was,
// the replacement still there, and the reason said. The permission bits of a replaced
// file carry over only when asked for.

#include "PersistenceFixture.h"

#include "platform/FileReplace.h"

#include <sys/stat.h>

// Takes the temporary home folder from the base, whose TearDown deletes it together with the case
// folders made below it.
class ReplacingFiles : public PersistenceTest
{
};

namespace
{
    // The mask drops the file type and keeps the permission, set-ID and sticky bits. A failed stat
    // gives -1, which equals no real mode, so a missing file cannot pass a comparison.
    int modeOf (const juce::File& f)
    {
        struct stat st {};
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
    }
}

TEST_F (ReplacingFiles, ReplacingAFileEitherMovesTheWholeNewOneOrLeavesEverythingAsItWas)
{
    // What stands at the target's path before the call.
    enum class Target { none, file, folderWithAFile, inAMissingFolder };

    const struct Case
    {
        const char* name;
        Target target;
        bool replacementExists;
        bool succeeds;
    } cases[] = {
        { "a new name",                 Target::none,             true,  true },
        { "an existing file",           Target::file,             true,  true },
        { "a folder holding a file",    Target::folderWithAFile,  true,  false },
        { "a name in a missing folder", Target::inAMissingFolder, true,  false },
        { "no replacement file",        Target::file,             false, false },
    };

    // A folder per case, named after it, keeps one case's leftovers out of the next.
    for (const auto& c : cases)
    {
        const auto folder = home.getChildFile (c.name);
        ASSERT_TRUE (folder.createDirectory());
        const auto replacement = folder.getChildFile (".new.part");
        // Not const: the missing-folder case points it below "gone", which the test does not
        // create.
        auto target = folder.getChildFile ("target");

        if (c.replacementExists)
        {
            ASSERT_TRUE (replacement.replaceWithText ("new"));
        }

        // create() makes the parent folders too, so "target" becomes a folder with a file in it,
        // which a rename cannot replace with a plain file.
        if (c.target == Target::file)
            ASSERT_TRUE (target.replaceWithText ("old"));
        else if (c.target == Target::folderWithAFile)
            ASSERT_TRUE (target.getChildFile ("inside").create() && target.getChildFile ("inside").replaceWithText ("kept"));
        else if (c.target == Target::inAMissingFolder)
            target = folder.getChildFile ("gone").getChildFile ("target");

        // An empty result means success; otherwise it holds the reason as text.
        const auto problem = platform::replaceFile (replacement, target);
        EXPECT_EQ (! problem.has_value(), c.succeeds) << c.name << ": " << problem.value_or ("");

        if (c.succeeds)
        {
            EXPECT_EQ (target.loadFileAsString(), "new") << c.name;
            EXPECT_FALSE (replacement.exists()) << c.name;
            continue;
        }

        // The message has to name the target even when the replacement is what is missing.
        EXPECT_TRUE (problem->contains (target.getFullPathName())) << c.name << ": " << *problem;
        EXPECT_EQ (replacement.exists(), c.replacementExists) << c.name;
        if (c.replacementExists)
        {
            EXPECT_EQ (replacement.loadFileAsString(), "new") << c.name;
        }

        // Target::none occurs just in a case that succeeds and has left the loop body by now; its
        // label keeps the switch covering the whole enum.
        switch (c.target)
        {
            case Target::file:             EXPECT_EQ (target.loadFileAsString(), "old") << c.name; break;
            case Target::folderWithAFile:  EXPECT_EQ (target.getChildFile ("inside").loadFileAsString(), "kept") << c.name; break;
            case Target::none:
            case Target::inAMissingFolder: EXPECT_FALSE (target.exists()) << c.name; break;
        }
    }
}

TEST_F (ReplacingFiles, AReplacedFileKeepsItsPermissionsOnlyWhenAskedTo)
{
    for (const bool keep : { false, true })
    {
        const auto folder = home.getChildFile (keep ? "keeping" : "not keeping");
        ASSERT_TRUE (folder.createDirectory());
        const auto replacement = folder.getChildFile (".new.part"), target = folder.getChildFile ("target");
        ASSERT_TRUE (replacement.replaceWithText ("new") && target.replaceWithText ("old"));
        // Set after writing, and to different values: a new file's mode depends on the umask, and
        // equal modes could not tell which file's bits were left.
        ASSERT_EQ (::chmod (replacement.getFullPathName().toRawUTF8(), 0644), 0);
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);

        platform::FileReplace how;
        how.keepPermissions = keep;
        ASSERT_FALSE (platform::replaceFile (replacement, target, how).has_value()) << keep;
        EXPECT_EQ (target.loadFileAsString(), "new") << keep;
        // 0600 was the old target's mode, 0644 the replacement's.
        EXPECT_EQ (modeOf (target), keep ? 0600 : 0644) << keep;
    }
}
