// A change's diff for page tests: every kind, an edited word, a dropped scenario, a refusal,
// and project text that would be markup if it were ever inserted as HTML.
import type { ChangeDiff, UnappliedText } from '$lib/records';

export const HOSTILE = '<img src=x onerror=alert(1)>';

export const droppedScenario: UnappliedText = {
  capability: 'auth',
  requirement: 'Login',
  scenario: 'Good password',
  reason: 'auth: the scenario "Good password" of "Login" is dropped'
};

export const sampleDiff = (): ChangeDiff => ({
  change_id: 'alpha',
  warnings: ['two deltas name "Login"'],
  unapplied: [droppedScenario],
  capabilities: [
    {
      capability: 'auth',
      exists: true,
      warnings: [droppedScenario.reason],
      refusals: [],
      requirements: [
        {
          kind: 'modified',
          name: 'Login',
          from: null,
          before: '### Requirement: Login\nThe system SHALL log in users.\n\n#### Scenario: Good password\n- WHEN ok',
          after: '### Requirement: Login\nThe system SHALL sign in users.'
        },
        {
          kind: 'renamed',
          name: 'Sign out',
          from: 'Log out',
          before: '### Requirement: Log out\nUsers leave.',
          after: '### Requirement: Sign out\nUsers leave.'
        },
        {
          kind: 'added',
          name: HOSTILE,
          from: null,
          before: null,
          after: `### Requirement: ${HOSTILE}\nNew <b>text</b>.`
        }
      ]
    },
    {
      capability: 'notes',
      exists: true,
      warnings: [],
      refusals: ['notes: "Missing" is not in the spec to remove'],
      requirements: [{ kind: 'removed', name: 'Old', from: null, before: '### Requirement: Old\nGone.', after: null }]
    }
  ]
});
