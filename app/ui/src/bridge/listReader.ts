// How the page reads a long answer whose value holds one long list (a report's files), which
// the shell hands over in parts cut between the list's elements (see ipc.ts).

// A piece of a long answer's value, cut between the elements of its list, and how many of them
// begin in it. `heads`: the piece holds only its elements' heads (each an object closed where its
// details begin), and `details` asks the shell for their details (each an object of the remaining
// members), separated by commas as the heads are.
export interface ListPart {
  text: string;
  elements: number;
  heads?: boolean;
  details?: () => Promise<string>;
}

// Reads such a value as its parts arrive: `ends` gets the first and the last piece (everything
// before the list's first elements, and everything from the list's "]" on) with the number of
// elements in all, `next` each other piece in order, and `value` then gives the whole value.
// When a step throws, or `value` gives nothing, the answer is read whole instead; a step that
// throws `ABANDONED` ends the call with that value, unread.
export interface ListReader<T> {
  ends(first: ListPart, last: ListPart, elements: number): void;
  next(part: ListPart): void;
  value(): T | undefined;
}

export const ABANDONED = Symbol('abandoned');
