#include "vorn_dump.hpp"

#include <charconv>
#include <cmath>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check_report.hpp"
#include "diff_json.hpp"
#include "diff_text.hpp"
#include "dump_format.hpp"
#include "file_format.hpp"
#include "html_dump.hpp"
#include "instance_columns.hpp"
#include "instance_diff.hpp"
#include "json_dump.hpp"
#include "level_check.hpp"
#include "map_diff.hpp"
#include "map_instances.hpp"
#include "model_files.hpp"
#include "mprt_reader.hpp"
#include "skald/input_file.hpp"
#include "skald/vorn_reader.hpp"
#include "text_dump.hpp"
#include "tree_rest.hpp"
#include "vorn_instances.hpp"

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "0.0.0"
#endif

namespace orvane::dump {
namespace {

constexpr std::string_view kHelp =
    "Usage: vorn-dump [--json] [--] FILE...\n"
    "       vorn-dump --html [--] FILE > PAGE.html\n"
    "       vorn-dump --html [--] OLD NEW > PAGE.html\n"
    "       vorn-dump --diff [--json] [DIFF OPTION...] [--] OLD NEW\n"
    "       vorn-dump --check [--json] [--stack-distance D] [--models DIR]\n"
    "                 [--] FILE...\n"
    "Show what Vorn scene files and MPRT files hold.\n"
    "\n"
    "A Vorn file is shown as its node tree: one line per node with its identifier\n"
    "and hash, its properties indented under it with their types and values.\n"
    "An MPRT file is shown as its entries as Orvane reads them: model path,\n"
    "position, rotation as the quaternion (x, y, z, w) that the conversion\n"
    "stores, and scale. Files are told apart by their first four bytes.\n"
    "Floats read back to the same bits; NaN shows its bit pattern, as in\n"
    "nan(0x7fc00000); hashes and l values are hexadecimal.\n"
    "\n"
    "  --json      one JSON object per file, each on its own line\n"
    "  --html      one self-contained HTML page that draws the instances of FILE\n"
    "              from above, to open in a web browser; given OLD and NEW, the\n"
    "              page draws NEW and marks what changed from OLD (as --diff)\n"
    "  --diff      what changed from map OLD to map NEW (Vorn or MPRT files, in any\n"
    "              mix): counts of unchanged, moved, rotated, rescaled, replaced,\n"
    "              added and removed instances, per model too, then one line per\n"
    "              changed instance with its index in OLD and in NEW and how much\n"
    "              it changed (distance and offset, angle and axis, factor per axis)\n"
    "  --tolerance EPS\n"
    "              with --diff: count a position within EPS units, a turn within\n"
    "              EPS degrees and a scale within a factor of 1 +- EPS as unchanged\n"
    "              (default 0: only equal bits are unchanged)\n"
    "  --move-limit D\n"
    "              with --diff: pair a removed and an added instance of one model\n"
    "              as a move only when at most D units apart (default: any)\n"
    "  --sort size with --diff: list the changes by kind, the largest first, in\n"
    "              place of index order (--sort index)\n"
    "  --check     what is wrong in the content of each file: values that are not\n"
    "              finite, zero, negative or stray scales, rotations far from unit\n"
    "              length, instances far outside the level, exact copies, model\n"
    "              paths that differ only in case or hold hidden characters,\n"
    "              backslashes, .. steps, absolute paths, drive letters, empty names\n"
    "  --stack-distance D\n"
    "              with --check: also instances of one model closer than D\n"
    "  --models DIR\n"
    "              with --check: also each model file looked up under DIR,\n"
    "              missing or present only with other letter case\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "  --          treat every later argument as a file\n"
    "\n"
    "A file that cannot be read or is not valid gives one error line on standard\n"
    "error, with the byte offset of the fault; the other files are still shown.\n"
    "Exit status: 0 when every file was shown, 1 when some file was not,\n"
    "2 for a wrong command line. With --diff, as diff and cmp: 0 when the maps do not\n"
    "differ, 1 when they do, 2 when a file cannot be read or is not valid.\n"
    "With --check: 0 when nothing is found, 1 when something is, 2 on trouble.\n";

enum class OutputForm { text, json, html };

struct Options {
  OutputForm form = OutputForm::text;
  bool help = false;
  bool version = false;
  bool diff = false;
  DiffOptions diff_options;
  bool by_size = false;
  std::string diff_only;  // an option that only --diff takes, when given
  bool check = false;
  std::optional<double> stack_distance;
  std::optional<skald::NativeString> models;
  std::vector<skald::NativeString> files;
  std::string error;  // a usage error, empty when none
};

// A distance as the command line gives it: a finite decimal number of at
// least 1e-45, so that no position divided by it overflows a double.
std::optional<double> parse_distance(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value < kMinStackDistance) {
    return std::nullopt;
  }
  return value;
}

// The value of --tolerance or --move-limit: a number, at least 0 (an
// infinity allowed as no limit).
std::optional<double> parse_amount(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value >= 0)) return std::nullopt;
  return value;
}

Options parse_options(const std::vector<skald::NativeString>& arguments) {
  Options options;
  bool files_only = false;
  auto fail = [&](std::string error) {
    if (options.error.empty()) options.error = std::move(error);
  };
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const skald::NativeString& argument = arguments[at];
    const std::string text = skald::native_to_utf8(argument);
    if (!files_only && (text == "--stack-distance" || text == "--models")) {
      if (at + 1 == arguments.size()) {
        fail(text + " needs a value");
      } else if (text == "--models") {
        options.models = arguments[++at];
      } else {
        options.stack_distance = parse_distance(skald::native_to_utf8(arguments[++at]));
        if (!options.stack_distance)
          fail("--stack-distance takes a number from 1e-45 up, not '" +
               escape_text(skald::native_to_utf8(arguments[at])) + "'");
      }
    } else if (!files_only && (text == "--tolerance" || text == "--move-limit" || text == "--sort")) {
      if (options.diff_only.empty()) options.diff_only = text;
      if (at + 1 == arguments.size()) {
        fail(text + " needs a value");
        continue;
      }
      const std::string value = skald::native_to_utf8(arguments[++at]);
      if (text == "--sort") {
        if (value != "size" && value != "index")
          fail("--sort takes size or index, not '" + escape_text(value) + "'");
        options.by_size = value == "size";
        continue;
      }
      const std::optional<double> amount = parse_amount(value);
      if (!amount) {
        fail(text + " takes a number of at least 0, not '" + escape_text(value) + "'");
      } else if (text == "--tolerance") {
        options.diff_options.tolerance = *amount;
      } else {
        options.diff_options.move_limit = *amount;
      }
    } else if (files_only || text.size() < 2 || text[0] != '-') {
      options.files.push_back(argument);
    } else if (text == "--") {
      files_only = true;
    } else if (text == "--json" || text == "--html") {
      const OutputForm form = text == "--json" ? OutputForm::json : OutputForm::html;
      if (options.form != OutputForm::text && options.form != form && options.error.empty()) {
        options.error = "--json and --html cannot be combined";
      }
      options.form = form;
    } else if (text == "--diff") {
      options.diff = true;
    } else if (text == "--check") {
      options.check = true;
    } else if (text == "--help" || text == "-h") {
      options.help = true;
    } else if (text == "--version") {
      options.version = true;
    } else if (options.error.empty()) {
      options.error = "unknown option '" + escape_text(text) + "'";
    }
  }
  if (options.error.empty() && options.files.empty() && !options.help && !options.version) {
    options.error = "no file given";
  }
  if (options.check && (options.diff || options.form == OutputForm::html)) {
    fail(options.diff ? "--check and --diff cannot be combined" : "--check and --html cannot be combined");
  }
  if (!options.check && (options.stack_distance || options.models)) {
    fail(std::string(options.models ? "--models" : "--stack-distance") + " needs --check");
  }
  // Two files on a page: the page shows what changed from the first to the second.
  if (options.form == OutputForm::html && options.files.size() == 2) options.diff = true;
  if (options.error.empty() && options.diff && options.files.size() != 2 && !options.help &&
      !options.version) {
    options.error = "--diff takes two files, OLD and NEW";
  }
  if (options.error.empty() && options.form == OutputForm::html && options.files.size() > 2) {
    options.error = "--html takes one file, or OLD and NEW";
  }
  if (!options.diff_only.empty() && !options.diff && !options.help && !options.version)
    fail(options.diff_only + " needs --diff");
  return options;
}

// The first `size` bytes of `file`, fewer when it ends before.
skald::IoResult<std::vector<std::byte>> read_head(skald::InputFile& file, std::size_t size) {
  std::vector<std::byte> head(size);
  std::size_t held = 0;
  while (held < size) {
    auto got = file.read_some(std::span(head).subspan(held));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    held += *got;
  }
  head.resize(held);
  return head;
}

// The reason that reading a file of `format` failed with `error`, as the
// error line words it. The system's errors can only come from reading.
std::string describe(const skald::IoError& error, FileFormat format) {
  if (error.kind == skald::IoErrorKind::system) return "cannot read the file: " + error.system_text();
  std::string text = format == FileFormat::vorn ? "not a valid Vorn file: " : "not a valid MPRT file: ";
  // The Vorn reader's detail already says what is wrong and where.
  if (format == FileFormat::vorn && error.kind == skald::IoErrorKind::invalid_data && !error.detail.empty()) {
    return text + error.detail;
  }
  return text + error.message();
}

// A failed result holding describe(error, format), for the readers of one
// file. (A plain parameter: lambdas capturing a structured binding mislead
// the static analysers.)
auto failure_of(FileFormat format) {
  return [format](const skald::IoError& error) { return std::unexpected(describe(error, format)); };
}

// A file opened and its format judged, with the first bytes that its reader
// goes on from.
struct JudgedFile {
  skald::InputFile input;
  std::vector<std::byte> head;
  FileFormat format;
};

// Opens the file at `argument` and judges it by its first bytes (and its
// name, where they cannot tell); or says why it cannot be read. The rest is
// read no further than the format asks, so that an endless input
// (/dev/zero) fails at once. The reader goes on from the same open file, so
// that a pipe (vorn-dump <(...)) can be dumped too.
std::expected<JudgedFile, std::string> open_judged(const skald::NativeString& argument) {
  auto input = skald::InputFile::open(std::filesystem::path(argument));
  if (!input) {
    const skald::IoError& error = input.error();
    return std::unexpected(error.kind == skald::IoErrorKind::system
                               ? "cannot open the file: " + error.system_text()
                               : error.message());
  }
  auto head = read_head(*input, kJudgedHeadSize);
  if (!head) return std::unexpected(describe(head.error(), FileFormat::vorn));
  auto format = judge_file_format(*head, argument, native_path_style);
  if (!format) return std::unexpected(std::move(format.error()));
  return JudgedFile{std::move(*input), std::move(*head), *format};
}

// Dumps one file, or writes nothing to `out` and returns why it could not.
// `opened`, when given, receives the identity of the file as opened before
// anything goes to `out`.
std::expected<void, std::string> dump_one(const skald::NativeString& argument, OutputForm form, bool first,
                                          DumpOutput& out,
                                          std::optional<skald::FileIdentity>* opened = nullptr) {
  const std::string shown = skald::native_to_utf8(argument);
  auto judged = open_judged(argument);
  if (!judged) return std::unexpected(std::move(judged.error()));
  auto& [input, head, format] = *judged;
  if (opened) {
    auto identity = input.identity();
    *opened = identity ? std::optional(*identity) : std::nullopt;
  }
  auto fail = failure_of(format);
  // Text dumps are separated by a blank line; JSON lines need nothing.
  auto separate = [&] {
    if (form == OutputForm::text && !first) out.put("\n");
  };
  if (format == FileFormat::mprt) {
    // The page is written only once every entry is read, so it reads them
    // as they come; text and JSON are written as they are read, so the
    // bytes are checked first.
    if (form == OutputForm::html) {
      auto page = dump_mprt_html(
          [&](const MprtEntryFunction& take) { return read_mprt_entries(input, head, take); }, shown, out);
      if (!page) return fail(page.error());
      return {};
    }
    auto records = read_mprt_records(input, head);
    if (!records) return fail(records.error());
    separate();
    if (form == OutputForm::json) {
      dump_mprt_json(*records, shown, out);
    } else {
      dump_mprt_text(*records, shown, out);
    }
  } else {
    // The checked bytes, not the tree: every form reads them as a stream.
    auto records = skald::read_vorn_records(input, head);
    if (!records) return fail(records.error());
    separate();
    if (form == OutputForm::html) {
      dump_vorn_html(std::move(*records), shown, out);
    } else if (form == OutputForm::json) {
      dump_vorn_json(*records, shown, out);
    } else {
      dump_vorn_text(*records, shown, out);
    }
  }
  return {};
}

// Writes the error line of the file `argument`, which could not be read for
// `reason`.
void put_error_line(const skald::NativeString& argument, std::string_view reason, DumpOutput& out,
                    DumpOutput& err) {
  out.flush();  // keeps the error line after the dumps before it
  err.put("vorn-dump: " + escape_text(skald::native_to_utf8(argument)) + ": " + escape_text(reason) + "\n");
  err.flush();
}

// Dumps one file; false (after its error line) when it could not be.
bool dump_file(const skald::NativeString& argument, OutputForm form, bool first, DumpOutput& out,
               DumpOutput& err) {
  auto done = dump_one(argument, form, first, out);
  if (!done) put_error_line(argument, done.error(), out, err);
  return done.has_value();
}

// One map read for --diff: what is kept beside its instances.
struct MapRead {
  std::string shown;
  std::string_view format;
  std::size_t count = 0;  // of instances
  TreeRest rest;
};

// Reads the file at `argument` as dump_one does, handing its instances to
// `take` in order and keeping only the rest of its tree; or says why it
// could not (`take` having seen some instances). A Vorn file is read into
// `buffer`, whose memory the next file uses again.
std::expected<MapRead, std::string> read_map(const skald::NativeString& argument, ModelTable& models,
                                             const MapInstanceFunction& take, skald::GrowingBytes& buffer) {
  MapRead map{skald::native_to_utf8(argument), "vorn", 0, {}};
  const MapInstanceFunction counted = [&](std::span<const MapInstance> instances) {
    if (map.count + instances.size() <= kMaxDiffInstances) take(instances);
    map.count += instances.size();
  };
  auto judged = open_judged(argument);
  if (!judged) return std::unexpected(std::move(judged.error()));
  auto& [input, head, format] = *judged;
  auto fail = failure_of(format);
  if (format == FileFormat::mprt) {
    auto read = read_mprt_map_instances(input, head, models, counted);
    if (!read) return fail(read.error());
    map.format = "mprt";
    map.rest = TreeRest::of_converted_mprt();
  } else {
    // Checked and visited in one pass.
    TreeRestBuilder rest;
    auto read = read_vorn_map_instances(input, head, models, counted, buffer, &rest);
    if (!read) return fail(read.error());
    map.rest = std::move(rest).finish();
  }
  if (map.count > kMaxDiffInstances)
    return std::unexpected("more than " + std::to_string(kMaxDiffInstances) + " instances to compare");
  return map;
}

// vorn-dump --diff OLD NEW. Nothing is written before both files are read.
// OLD's instances are kept; NEW's go one by one to the matching, which keeps
// only those not identical to one of OLD's (the page keeps them all).
int run_diff(const Options& options, DumpOutput& out, DumpOutput& err) {
  ModelTable models;
  // Each side's memory is at its largest when its bytes are all read, before
  // their instances are: NEW's bytes may as well take the memory of OLD's.
  skald::GrowingBytes buffer;
  std::vector<MapInstance> old_instances;
  const auto old_map = read_map(
      options.files[0], models,
      [&](std::span<const MapInstance> instances) {
        old_instances.insert(old_instances.end(), instances.begin(), instances.end());
      },
      buffer);
  if (!old_map) {
    put_error_line(options.files[0], old_map.error(), out, err);
    old_instances = {};
  }
  InstanceDiffer differ(old_instances, options.diff_options);
  std::vector<MapInstance> new_instances;  // for the page only
  const bool page = options.form == OutputForm::html;
  const auto new_map = read_map(
      options.files[1], models,
      [&](std::span<const MapInstance> instances) {
        if (old_map) differ.add(instances);
        if (page) new_instances.insert(new_instances.end(), instances.begin(), instances.end());
      },
      buffer);
  if (!new_map) put_error_line(options.files[1], new_map.error(), out, err);
  if (!old_map || !new_map) return kExitDiffTrouble;
  MapDiff diff{{old_map->shown, old_map->format, old_map->count},
               {new_map->shown, new_map->format, new_map->count},
               models,
               old_instances,
               options.diff_options,
               std::move(differ).finish(),
               {},
               first_difference(old_map->rest, new_map->rest)};
  if (options.by_size) sort_by_size(diff.instances);
  diff.summary = summarize(diff.instances, old_instances, models);
  if (options.form == OutputForm::json) {
    dump_diff_json(diff, out);
  } else if (page) {
    dump_diff_html(diff, new_instances, out);
  } else {
    dump_diff_text(diff, out);
  }
  if (!out.flush()) {
    err.put("vorn-dump: cannot write to standard output\n");
    err.flush();
    return kExitDiffTrouble;
  }
  return diff.differs() ? kExitDiffers : kExitSuccess;
}

// One file read for --check, or why it could not be.
struct ColumnsRead {
  std::string_view format;
  InstanceColumns columns;
};

std::expected<ColumnsRead, std::string> read_columns(const skald::NativeString& argument) {
  constexpr std::size_t kMaxCheckInstances = 0xFFFFFFFF;  // indices are 32 bits
  auto judged = open_judged(argument);
  if (!judged) return std::unexpected(std::move(judged.error()));
  auto& [input, head, format] = *judged;
  auto fail = failure_of(format);
  ColumnsRead read{"vorn", {}};
  if (format == FileFormat::mprt) {
    // MPRT counts are 32 bits: never too many.
    read.format = "mprt";
    auto done =
        read_mprt_entries(input, head, [&](const MprtEntry& entry, const std::array<float, 3>& angles) {
          read.columns.add_read_entry(entry, angles);
        });
    if (!done) return fail(done.error());
    read.columns.finish();
    return read;
  }
  // Checked first; the columns then grow as the bytes behind them are given back.
  auto records = skald::read_vorn_records(input, head);
  if (!records) return fail(records.error());
  bool too_many = false;
  for_each_vorn_instance(std::move(*records), [&](const MprtEntry& instance) {
    if (read.columns.size() == kMaxCheckInstances) {
      too_many = true;
      return;
    }
    read.columns.add(instance.model_path, instance.position, instance.rotation, instance.scale);
  });
  if (too_many) {
    return std::unexpected("more than " + std::to_string(kMaxCheckInstances) + " instances to check");
  }
  read.columns.finish();
  return read;
}

// vorn-dump --check FILE...: each file's report once it is read whole.
int run_check(const Options& options, DumpOutput& out, DumpOutput& err) {
  if (options.models) {
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::path(*options.models), error)) {
      put_error_line(*options.models, error ? error.message() : "not a folder", out, err);
      return kExitDiffTrouble;
    }
  }
  bool found = false;
  bool trouble = false;
  bool first = true;
  for (const skald::NativeString& file : options.files) {
    auto read = read_columns(file);
    if (!read) {
      put_error_line(file, read.error(), out, err);
      trouble = true;
      continue;
    }
    // Each file looks its models up afresh: nothing of one file's check
    // depends on the files before it.
    std::optional<ModelFiles> model_files;
    if (options.models) model_files.emplace(std::filesystem::path(*options.models));
    const LevelCheck check =
        check_level(read->columns, {options.stack_distance, model_files ? &*model_files : nullptr});
    const CheckedFile checked{skald::native_to_utf8(file), read->format};
    if (options.form == OutputForm::json) {
      dump_check_json(checked, read->columns, check, out);
    } else {
      if (!first) out.put("\n");
      dump_check_text(checked, read->columns, check, out);
    }
    first = false;
    found = found || check.total() != 0;
    if (out.failed()) break;
  }
  if (!out.flush()) {
    err.put("vorn-dump: cannot write to standard output\n");
    trouble = true;
  }
  err.flush();
  return trouble ? kExitDiffTrouble : found ? kExitDiffers : kExitSuccess;
}

}  // namespace

std::expected<void, std::string> dump_html_page(const skald::NativeString& file, DumpOutput& out,
                                                std::optional<skald::FileIdentity>& opened) {
  return dump_one(file, OutputForm::html, true, out, &opened);
}

int run_vorn_dump(const std::vector<skald::NativeString>& arguments, DumpOutput& out, DumpOutput& err) {
  const Options options = parse_options(arguments);
  if (!options.error.empty()) {
    err.put("vorn-dump: " + options.error + "\nTry 'vorn-dump --help' for more information.\n");
    err.flush();
    return kExitUsage;
  }
  if (options.help || options.version) {
    out.put(options.help ? kHelp : std::string_view("vorn-dump (orvane) " ORVANE_VERSION "\n"));
    return out.flush() ? kExitSuccess : kExitFailure;
  }
  if (options.diff) return run_diff(options, out, err);
  if (options.check) return run_check(options, out, err);
  int status = kExitSuccess;
  bool first = true;
  for (const skald::NativeString& file : options.files) {
    if (dump_file(file, options.form, first, out, err)) {
      first = false;
    } else {
      status = kExitFailure;
    }
    if (out.failed()) break;
  }
  if (!out.flush()) {
    err.put("vorn-dump: cannot write to standard output\n");
    status = kExitFailure;
  }
  err.flush();
  return status;
}

}  // namespace orvane::dump
