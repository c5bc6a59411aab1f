import { expect, test } from 'vitest';
import { initialsOf } from './initials';

test.each([
  ['river   stone', 'RS'],
  ['  river stone  ', 'RS'],
  ['mono', 'MO'],
  ['a', 'A'],
  ['', '?'],
  ['   \t ', '?'],
  ['ada byron lovelace', 'AL'],
  ['Ada\tLovelace', 'AL'],
  ['émile zola', 'ÉZ'],
  ['𝓐da', '𝓐D'],
])('initialsOf(%j) is %j', (name, initials) => {
  expect(initialsOf(name)).toBe(initials);
});
