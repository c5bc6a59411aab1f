import { describe, expect, test } from 'vitest';
import { progressText } from '../components/ProgressView';
import { phaseLabel } from './labels';

describe('phase words', () => {
  test.each([
    ['commits', 'Reading commit history'],
    ['files', 'Measuring current state'],
    ['scoring', 'Computing risk'],
    ['walking', 'Analyzing'],
    ['', 'Analyzing'],
    // Names every object has must not pass for phases.
    ['constructor', 'Analyzing'],
    ['toString', 'Analyzing'],
  ])('%j reads %j', (phase, label) => {
    expect(phaseLabel(phase)).toBe(label);
  });
});

describe('the progress line', () => {
  test.each([
    [null, 'Reading commit history'],
    [{ phase: 'commits', current: 0, total: 0 }, 'Reading commit history'],
    [{ phase: 'commits', current: 250, total: 0 }, 'Reading commit history · 250'],
    [{ phase: 'files', current: 12500, total: 20000 }, 'Measuring current state · 12500'],
    [{ phase: 'other', current: 3, total: 3 }, 'Analyzing · 3'],
  ])('%j reads %j', (progress, text) => {
    expect(progressText(progress)).toBe(text);
  });
});
