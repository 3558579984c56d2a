// kvoNFSeXsdTreeCache: the process's cache of built dataset trees.
//
// A build of TkvoCustomXsdDataset records what it made as a skeleton: the
// order in which datasets and fields were created and datasets finished, the
// properties each dataset and field had when it was finished (before the
// creation hook ran), the namespace records and the texts of the schema files
// it loaded. The next build with the same key replays the skeleton instead of
// reading the schemas: the same objects are made in the same order and the
// creation hook runs at the same points, so the tree, its records and what
// the hook did are those a build from the schemas gives.
//
// Key: the main schema's path, the element, the start node, the ignored
// XPaths, the field-names section, the field-length option and the mapping
// table's entries. An entry is used only while every schema file the build
// tried still resolves to the same file with the same size and modification
// time (a file modified shortly before the entry was made is compared by
// content as well, since file times are coarse); a changed file rebuilds.
// At most Capacity() trees are kept (32 by default), the least recently used
// leaving first. Entries are immutable: trees on many threads share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvo {

// One schema file a build tried: the path asked for, the file found for it
// (empty when none), and its size, time and content hash.
struct TkvoXsdFileStamp {
  std::string Requested, Resolved;
  int64_t Size = -1;
  int64_t Time = 0;
  uint64_t Hash = 0;
  bool Racy = false;  // modified close to when the entry was made: compare content too
};

// A field as the builder left it, before the creation hook.
struct TkvoXsdFieldSkeleton {
  enum TKind { fsString, fsBlob, fsLink, fsHandle } Kind = fsString;
  std::string Name, FieldName, DisplayLabel, XsdType;
  std::vector<std::string> XPaths;
  int Size = 0;
  int DisplayWidth = 0;
  bool Bidirecional = false;
  bool MandatoryTag = false;  // refuses values (an empty mandatory tag)
  int DataSetLink = -1;       // dataset indexes, -1 for none
  int HandleSource = -1;
};

// A dataset as the builder left it when it finished it, before the hook.
struct TkvoXsdDataSetSkeleton {
  std::string Name, XPath, TypeName, MasterName, AssociationName, IndexFieldNames, MasterFields;
  bool Associativo = false, Abstrato = false;
  int MasterSource = -1;  // index of the dataset whose data source is the master
  std::vector<TkvoXsdFieldSkeleton> Fields;
};

// One step of a build, in the order the build made it.
struct TkvoXsdBuildStep {
  enum TKind { bsNewDataSet, bsNewField, bsFinish, bsAssociation } Kind;
  int DataSet = 0;
  int Field = 0;     // bsNewField: the field's position in its dataset
  std::string Text;  // bsAssociation: the association name
};

struct TkvoXsdTreeSkeleton {
  std::vector<TkvoXsdBuildStep> Steps;
  std::vector<TkvoXsdDataSetSkeleton> DataSets;
  // Namespace records as name=value lines, and the start element's parent XPath.
  std::vector<std::string> UsedNamespaces, NsPrefixes, XpathsNamespaces;
  std::string XpathStartNode;
  // The loaded schemas in load order (file name, text), and the rows of the
  // main schema's namespace table at the end of the build; the rows from
  // MainAddedFrom on were added by the build.
  struct TSchemaText {
    std::string Name, Text;
  };
  std::vector<TSchemaText> Schemas;
  std::vector<std::pair<std::string, std::string>> MainNamespaces;  // declaration, namespace
  size_t MainAddedFrom = 0;
  // State the walk ends in.
  int CurrentSchema = -1;  // index into Schemas
  std::string CurrentNsPrefix;
  int LogIndentLevel = 0;
  bool EndParsing = false;
  std::vector<TkvoXsdFileStamp> Files;
};

// The existing file for aFullPath: the path itself, else the entry of its
// directory whose name matches ignoring letter case (schemas made on Windows
// name their imports without regard to case); empty when there is none.
std::string XsdExistingFile(const std::string& aFullPath);

class TkvoXsdTreeCache {
 public:
  // The entry for aKey whose files are unchanged, or nullptr (a stale entry is dropped).
  static std::shared_ptr<const TkvoXsdTreeSkeleton> Find(const std::string& aKey);
  // Keeps aSkeleton under aKey, stamping its files' racy flags now.
  static void Store(const std::string& aKey, std::shared_ptr<TkvoXsdTreeSkeleton> aSkeleton);
  // Size and modification time of aStamp.Resolved; false when it cannot be read.
  static bool StampFile(TkvoXsdFileStamp& aStamp);

  static void Clear();
  static size_t Count();
  static size_t Capacity();
  // 0 keeps nothing (every build reads the schemas); lowering it drops the oldest.
  static void SetCapacity(size_t aEntries);
  // Builds answered from the cache, and cacheable builds that read the schemas.
  static uint64_t Hits();
  static uint64_t Misses();
};

}  // namespace kvo
