// Reading a STEP file in a helper process (see CADReader): the request, the progress the helper
// reports while it reads, and the links and meshes it hands back.

#include "step/cad_reader.h"
#include "step/step_transfer.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_bytes.h"
#include "rm/model/body.h"
#include "rm/util/byte_stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace editor {

namespace {

// The name is both what rm::findHelperProgram is given to look for and what the user reads when
// nothing is found.
const char* const stepWorkerName = "editor_step_import_worker";
const char* const stepWorkerVariable = "RIGWRIGHT_STEP_IMPORT_WORKER";
#ifdef EDITOR_STEP_IMPORT_WORKER_BUILD_PATH
const char* const stepWorkerBuildPath = EDITOR_STEP_IMPORT_WORKER_BUILD_PATH;
#else
// Null stands for a build that was given no worker path; the lookup then has one place fewer to go
// by.
const char* const stepWorkerBuildPath = nullptr;
#endif

// Why a helper gave no answer, as the end of "The STEP reader stopped on <file>: ".
QString stopReason(const rm::HelperFailure& failure, const std::string& program, const rm::HelperLimits& limits)
{
    // Cancelled and Broken share the general wording after the switch. readFileInHelper handles
    // Cancelled before it asks for a reason, so in practice the fallback text is for Broken.
    switch (failure.reason()) {
    case rm::HelperFailure::Reason::Crashed:
        return CADReader::tr("it crashed (%1)").arg(QString::fromStdString(rm::signalDescription(failure.signal())));
    case rm::HelperFailure::Reason::Deadline:
        // One limit covers two waits: for a helper to come free, and for the next sign of life
        // from a helper at work. Both messages therefore quote limits.deadline.
        if (failure.waitedForAHelper())
            return CADReader::tr("it waited longer than %1 for a free helper")
                .arg(QString::fromStdString(rm::secondsText(limits.deadline)));
        return CADReader::tr("it made no progress for %1")
            .arg(QString::fromStdString(rm::secondsText(limits.deadline)));
    case rm::HelperFailure::Reason::Memory:
        return CADReader::tr("it needed more than %1 of memory")
            .arg(QString::fromStdString(rm::megabytesText(limits.memoryLimit)));
    case rm::HelperFailure::Reason::NotStarted:
        return CADReader::tr("its helper program %1 could not be started (%2)")
            .arg(QString::fromStdString(program), QString::fromUtf8(failure.what()));
    case rm::HelperFailure::Reason::Cancelled:
    case rm::HelperFailure::Reason::Broken:
        break;
    }
    return CADReader::tr("its helper %1").arg(QString::fromUtf8(failure.what()));
}

} // namespace

// Walks the bytes of the mapped file once, without parsing it, and notes three things: a number
// defined twice, a number outside 1 to the int maximum, and the text of the first one too large to
// read. readFileInHelper refuses the file on the last and chooses the kind of helper by the rest.
CADReader::EntityNumbers CADReader::scanEntityNumbers(const QString& path)
{
    EntityNumbers numbers;
    QFile file(path);
    // A file that cannot be opened or is empty comes back with nothing noted, so it still goes to
    // a helper and its failure is reported from there.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return numbers;
    const auto size = static_cast<std::size_t>(file.size());
    const uchar* data = file.map(0, file.size());
    if (!data) {
        // Nothing could be checked without the mapping, so the file is marked as if it had a
        // duplicate, the cautious answer.
        numbers.definedTwice = true;
        return numbers;
    }
    // The numbers defined, as the parser keeps them: as bits up to a bound, in a set beyond it.
    constexpr std::uint32_t bitLimit = std::uint32_t(1) << 27;
    // Numbers below bitLimit cost one bit each. The vector grows only when a word below 2^21 is
    // missing, so even with doubling it stays under 32 MiB; a few huge numbers go to the set and
    // do not stretch it.
    std::vector<std::uint64_t> bits;
    std::unordered_set<std::uint32_t> large;
    const auto seenBefore = [&](std::uint32_t number) {
        if (number >= bitLimit)
            return !large.insert(number).second;
        // Number 130, for example, lives in word 2 under bit 2, since 130 = 2 * 64 + 2.
        const std::size_t word = number / 64;
        if (word >= bits.size())
            bits.resize(std::max(word + 1, 2 * bits.size()));
        const std::uint64_t bit = std::uint64_t(1) << (number % 64);
        const bool seen = (bits[word] & bit) != 0;
        bits[word] |= bit;
        return seen;
    };
    constexpr std::uint64_t strtolLimit = std::numeric_limits<long>::max();
    constexpr std::uint64_t intLimit = std::numeric_limits<int>::max();
    const auto isBlank = [](uchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto inName = [](uchar c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '!';
    };
    // Folds the file's letters to capitals before comparing, so word itself must be written in
    // capitals. The position must lie inside the data, or the subtraction below would wrap around.
    const auto startsWith = [&](std::size_t at, std::string_view word) {
        if (size - at < word.size())
            return false;
        for (std::size_t k = 0; k < word.size(); ++k)
            if ((data[at + k] >= 'a' && data[at + k] <= 'z' ? data[at + k] - 'a' + 'A' : data[at + k]) != word[k])
                return false;
        return true;
    };
    // Where the parser's scanner is, as far as it matters for what it takes for an entity number:
    // text in quotes ends only at a quote followed by blanks and a "," or ")", and everything after
    // the end of the data is passed over.
    enum class Scanned
    {
        Data,
        Text,
        Comment,
        RestOfLine,
        End,
    } scanned = Scanned::Data;
    for (std::size_t i = 0; i < size; ++i) {
        const uchar c = data[i];
        // Numbers are examined before the scanner state is looked at, so those in text, in
        // comments and after the end count too for outOfRange and definedTwice. Such a number can
        // influence the choice of helper, but does not get the file refused.
        if (c == '#' && i + 1 < size && data[i + 1] >= '0' && data[i + 1] <= '9') {
            std::size_t j = i + 1;
            // strtol's value: saturated at its limit.
            std::uint64_t number = 0;
            while (j < size && data[j] >= '0' && data[j] <= '9') {
                const auto digit = static_cast<std::uint64_t>(data[j] - '0');
                // The first test is a quick one that leaves room for any digit. Near the limit the
                // exact test decides: with a 64-bit long, 922337203685477580 followed by 7 gives
                // exactly the maximum, while followed by 8 it saturates. Without this the product
                // could wrap to a small, plausible number.
                if (number <= (strtolLimit - 9) / 10)
                    number = number * 10 + digit;
                else
                    number = number > (strtolLimit - digit) / 10 ? strtolLimit : number * 10 + digit;
                ++j;
            }
            if (number > intLimit || number == 0)
                numbers.outOfRange = true;
            // Only a number in the data proper is kept for the refusal, and only the first, so the
            // message names the one met earliest in the file.
            if (number > intLimit && scanned == Scanned::Data && numbers.tooLarge.isEmpty()) {
                std::size_t digits = i + 1;
                // Leading zeros are dropped but one digit is kept: 0004294967296 is shown as
                // 4294967296. The text is then cut to 24 digits, with dots for the rest, so that a
                // very long run does not fill the message.
                while (digits + 1 < j && data[digits] == '0')
                    ++digits;
                constexpr std::size_t shown = 24;
                numbers.tooLarge = QByteArray(reinterpret_cast<const char*>(data + digits),
                                              static_cast<qsizetype>(std::min(j - digits, shown)));
                if (j - digits > shown)
                    numbers.tooLarge += "...";
            }
            // A number followed by blanks and "=" is a definition, as in "#12 = ..."; in
            // "(#12,#12)" it is a mere reference, which may repeat freely.
            std::size_t k = j;
            while (k < size && isBlank(data[k]))
                ++k;
            // The low 32 bits are what is compared, so 4294967301, which is 2^32 + 5, and 5 count
            // as one number defined twice. After the first duplicate nothing more is recorded.
            if (k < size && data[k] == '=' && !numbers.definedTwice
                && seenBefore(static_cast<std::uint32_t>(number & 0xffffffffu)))
                numbers.definedTwice = true;
            // The loop's own increment moves on to the first byte after the digits, so blanks and
            // "=" still pass through the state machine.
            i = j - 1;
            continue;
        }
        switch (scanned) {
        case Scanned::Data:
            if (c == '\'')
                scanned = Scanned::Text;
            else if (c == '/' && i + 1 < size && data[i + 1] == '*') {
                scanned = Scanned::Comment;
                ++i;
            } else if ((c == 'E' || c == 'e') && (i == 0 || !inName(data[i - 1]))) {
                // The character before the E must not belong to a name, so an end mark is not
                // found in the tail of a longer word.
                if (startsWith(i, "END-ISO")) {
                    // Seven is the length of "END-ISO". Digits and hyphens may follow, then a
                    // semicolon, as in "END-ISO-10303-21;"; with anything else the data goes on.
                    std::size_t k = i + 7;
                    while (k < size && ((data[k] >= '0' && data[k] <= '9') || data[k] == '-'))
                        ++k;
                    if (k < size && data[k] == ';')
                        scanned = Scanned::End;
                } else if (startsWith(i, "ENDSTEP;")) {
                    scanned = Scanned::RestOfLine;
                }
            }
            break;
        case Scanned::Text:
            if (c == '\'') {
                // Doubled quotes need no case of their own: in 'it''s', the first inner quote is
                // followed by a quote and the second by an s, so neither ends the text, while the
                // last one is followed by a comma and does.
                std::size_t k = i + 1;
                while (k < size && (data[k] == ' ' || data[k] == '\n' || data[k] == '\r' || data[k] == '"'))
                    ++k;
                if (k < size && (data[k] == ',' || data[k] == ')'))
                    scanned = Scanned::Data;
            }
            break;
        case Scanned::Comment:
            if (c == '*' && i + 1 < size && data[i + 1] == '/') {
                scanned = Scanned::Data;
                ++i;
            }
            break;
        case Scanned::RestOfLine:
            if (c == '\n')
                scanned = Scanned::Data;
            break;
        case Scanned::End:
            break;
        }
    }
    return numbers;
}

// Expects the text scanEntityNumbers prepared, already stripped of leading zeros and shortened.
QString CADReader::tooLargeNumber(const QByteArray& number)
{
    return tr("entity number #%1 is past what the STEP reader can read").arg(QString::fromLatin1(number));
}

// Scans the file, finds the helper program, sends the request, passes on the news while waiting,
// and rebuilds the links from the answer. A failure emits failed and brings progress to 1; a
// cancelled read returns false without either.
bool CADReader::readFileInHelper(const QString& path)
{
    using namespace steptransfer;
    const QString name = QFileInfo(path).fileName();
    // Ends the file as a failure; its progress, like every file's, ends at 1.
    const auto fail = [&](const QString& message) {
        emit failed(message);
        emit progressChanged(1.0);
        return false;
    };
    const auto stopped = [&](const QString& reason) {
        return fail(tr("The STEP reader stopped on %1: %2").arg(name, reason));
    };
    // Refused here as the helper would refuse it, without a helper.
    const EntityNumbers numbers = scanEntityNumbers(path);
    if (!numbers.tooLarge.isEmpty())
        return fail(unreadable(path, tooLargeNumber(numbers.tooLarge)));
    std::string searched;
    const std::string program =
        rm::findHelperProgram(options_.workerPath, stepWorkerVariable, stepWorkerName, stepWorkerBuildPath, searched);
    if (program.empty())
        return stopped(tr("its helper program %1 was not found (looked for %2)")
                           .arg(QString::fromUtf8(stepWorkerName), QString::fromStdString(searched)));

    // The fields go out without names or tags, so their order and widths are the protocol: the
    // helper has to read them in this same sequence. The bool and the ints are given fixed widths
    // for that reason.
    std::vector<char> request;
    rm::ByteWriter out(request);
    out.value(stepRequestMagic);
    out.value(stepProtocolVersion);
    // The path is sent as it was given and may be relative, so the directory it is relative to
    // goes ahead of it.
    out.text(QDir::currentPath().toStdString());
    out.text(path.toStdString());
    out.value<std::uint8_t>(options_.filter ? 1 : 0);
    out.value(options_.filterMinimumSize);
    // The progress counters travel to the helper and come back with its answer, so that counting
    // continues across files.
    out.value<std::int32_t>(progressCount_);
    out.value<std::int32_t>(progressTotal_);

    // The helper's news, told as this reader's own.
    const auto heard = [this](std::string_view bytes) {
        // A piece of news is its kind followed by at most one value: nothing for Alive, a double
        // for Progress, a text for the others. An unknown kind is treated as a broken stream and
        // ends in the last catch below.
        rm::ByteReader in(bytes);
        const auto kind = in.value<News>();
        // Being told anything keeps the helper's deadline away; that is all this news is for.
        if (kind == News::Alive)
            return;
        if (kind == News::Progress) {
            emit progressChanged(in.value<double>());
            return;
        }
        const QString text = QString::fromStdString(in.text());
        if (kind == News::Message)
            emit progressMessage(text);
        else if (kind == News::Failure)
            emit failed(text);
        else if (kind == News::Warning)
            emit warned(text);
        else
            rm::ByteReader::fail();
    };

    try {
        // A file whose numbers the parser may take otherwise than they stand is read by a helper
        // of its own, which reads nothing after it.
        const rm::HelperChoice choice = numbers.sound() ? rm::HelperChoice::Any : rm::HelperChoice::Alone;
        rm::HelperAnswer answer = rm::callHelper(program, viewOf(request), options_.limits, heard, &cancelled_, choice);
        // Here the helper worked and says the file cannot be read, which is worded differently
        // from a helper that stopped.
        if (answer.failed())
            return fail(unreadable(path, QString::fromUtf8(answer.message().data(), answer.message().size())));
        // The links come in whole or not at all.
        std::vector<std::unique_ptr<urdf::Joint>> roots;
        // The keys point into the trees that roots owns. If decoding fails, both are dropped
        // together and rootLink_ has gained nothing.
        std::map<urdf::Link*, Eigen::AlignedBox3d> boxes;
        bool read = false;
        try {
            rm::ByteReader result(answer.message());
            read = result.value<std::uint8_t>() != 0;
            progressCount_ = result.value<std::int32_t>();
            progressTotal_ = result.value<std::int32_t>();
            if (!result.atEnd())
                rm::ByteReader::fail();

            rm::ByteReader tree(answer.attachment());
            // Elements in order of arrival, so that a parent can be named by its index. Every kind
            // is added, bodies too, or later indices would shift.
            std::vector<urdf::Element*> elements;
            const std::uint64_t count = tree.count(1);
            for (std::uint64_t i = 0; i < count; ++i) {
                const auto kind = tree.value<Node>();
                const auto parentIndex = tree.value<std::int64_t>();
                urdf::Element* parent = nullptr;
                if (parentIndex >= 0) {
                    // A parent must have arrived before its child: the element at index 2 may name
                    // 0 or 1, not itself or a later one. This also rules out cycles.
                    if (static_cast<std::uint64_t>(parentIndex) >= elements.size())
                        rm::ByteReader::fail();
                    parent = elements[static_cast<std::size_t>(parentIndex)];
                }
                if (kind == Node::Joint) {
                    auto joint = std::make_unique<urdf::Joint>(tree.text());
                    joint->setOrigin(readPose(tree));
                    auto* above = dynamic_cast<urdf::Link*>(parent);
                    // A joint without a parent is a root, but one whose parent is not a link is an
                    // error; the cast alone gives null for both.
                    if (parent && !above)
                        rm::ByteReader::fail();
                    elements.push_back(joint.get());
                    if (above)
                        above->addChild(std::move(joint));
                    else
                        roots.push_back(std::move(joint));
                } else if (kind == Node::Link) {
                    auto* joint = dynamic_cast<urdf::Joint*>(parent);
                    // A link needs a joint above it, and a joint takes a single link.
                    if (!joint || joint->childCount() > 0)
                        rm::ByteReader::fail();
                    auto* link = joint->addChild(std::make_unique<urdf::Link>(tree.text()));
                    elements.push_back(link);
                    if (tree.value<std::uint8_t>() != 0) {
                        Eigen::AlignedBox3d box;
                        tree.raw(box.min().data(), 3 * sizeof(double));
                        tree.raw(box.max().data(), 3 * sizeof(double));
                        boxes[link] = box;
                    }
                } else if (kind == Node::Body) {
                    auto* link = dynamic_cast<urdf::Link*>(parent);
                    if (!link)
                        rm::ByteReader::fail();
                    // Pose and mesh are read into locals first because the stream fixes their
                    // order, while the evaluation order of a call's arguments is not fixed.
                    const Eigen::Isometry3d origin = readPose(tree);
                    std::unique_ptr<rm::Mesh> mesh = rm::readMeshBytes(tree);
                    elements.push_back(link->addChild(std::make_unique<urdf::Body>(
                        urdf::Body::Visual, std::make_unique<rm::Body>(std::move(mesh), origin))));
                } else {
                    rm::ByteReader::fail();
                }
            }
            if (!tree.atEnd())
                rm::ByteReader::fail();
        } catch (const std::runtime_error&) {
            // The call itself ended well, so the helper has to be given up explicitly once its
            // answer turns out malformed.
            answer.discardHelper();
            return stopped(tr("its helper answered nonsense"));
        }
        // Reached only after the whole answer has been decoded. Moving the owning pointers leaves
        // the links where they are in memory, so the keys of boxes stay valid.
        for (std::unique_ptr<urdf::Joint>& joint : roots)
            rootLink_->addChild(std::move(joint));
        linkBoxes_.insert(boxes.begin(), boxes.end());
        return read;
    } catch (const rm::HelperFailure& failure) {
        if (failure.reason() == rm::HelperFailure::Reason::Cancelled)
            return false;
        return stopped(stopReason(failure, program, options_.limits));
    } catch (const std::runtime_error&) {
        // Its news made no sense; the helper was stopped.
        return stopped(tr("its helper answered nonsense"));
    }
}

} // namespace editor
